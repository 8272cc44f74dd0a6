/*
 * Tests the View menu's zoom, reload and server-switch items and how they are installed into the
 * platform menu. The app's root is a temporary folder, so the zoom file lives at app-data/zoom
 * inside it. A zoom factor moves through ZoomLevel in the app's states: it goes to the main window
 * through set_zoom, reaches the page through a hook script, and is written to the file as its
 * shortest decimal text. restore_zoom reads that text back at start, and a fresh FakeApp on the
 * same folder stands for the next run. The reload tests check which Liveness fields the menu
 * resets. The describe helpers flatten a menu into indented lines, so a whole menu compares in one
 * assertion.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "fake/test_support.h"
#include "main/menu_zoom.h"
#include "main/states.h"

namespace {

using fake::parsed;
using fake::read_file;
using fake::write_file;

// A menu as lines of text, so whole menus compare at once and a mismatch reads plainly.
void describe(std::vector<platform::MenuEntry> const& entries, std::string const& indent, std::vector<std::string>& lines)
{
    // Walks the entries in order; each level of submenu adds two spaces to the indent.
    for (auto const& entry : entries) {
        // An item reads id|text|accelerator, with "-" for no accelerator, and "|disabled" appended
        // only when it is disabled.
        if (auto const* item = std::get_if<platform::MenuItem>(&entry)) {
            lines.push_back(indent + "item " + item->id + "|" + item->text + "|" + item->accelerator.value_or("-")
                + (item->enabled ? "" : "|disabled"));
        } else if (std::holds_alternative<platform::MenuSeparator>(entry)) {
            lines.push_back(indent + "separator");
        } else if (auto const* standard = std::get_if<platform::StandardItem>(&entry)) {
            // The shell never looks at the platform's own items; their text is enough to tell them apart.
            lines.push_back(indent + "standard " + standard->text);
        } else {
            // Anything that is not an item, separator or standard item is taken as a submenu; its
            // own entries are written right after its title line.
            auto const& submenu = std::get<platform::Submenu>(entry);
            lines.push_back(indent + "submenu " + submenu.title + (submenu.enabled ? "" : "|disabled"));
            describe(submenu.entries, indent + "  ", lines);
        }
    }
}

// Starts at the top level with no indent.
std::vector<std::string> describe(platform::Menu const& menu)
{
    std::vector<std::string> lines;
    describe(menu.entries, "", lines);
    return lines;
}

// The lines the shell adds to the View submenu, indented one level; the server switch has no
// accelerator, hence its "-".
std::vector<std::string> const VIEW_ITEMS {
    "  item reload|다시 불러오기|CmdOrCtrl+R",
    "  separator",
    "  item zoom_in|확대|CmdOrCtrl+=",
    "  item zoom_out|축소|CmdOrCtrl+-",
    "  item zoom_reset|실제 크기|CmdOrCtrl+0",
    "  separator",
    "  item server_switch|서버 바꾸기…|-",
};

// Each test gets its own temporary folder, so zoom files never carry over between tests.
class MenuZoom : public testing::Test {
protected:
    MenuZoom()
    {
        app.paths().set_root(folder.path());
    }

    // The path is spelled out here rather than taken from the shell, so the test also checks where
    // the shell writes.
    std::filesystem::path zoom_file() const { return folder.path() / "app-data" / "zoom"; }
    double level() { return app.states().state<shell::ZoomLevel>().level.get(); }
    void menu_event(std::string id) { shell::handle_menu_event(app, platform::MenuEvent { std::move(id) }); }

    fake::TemporaryFolder folder;
    fake::FakeApp app;
    // Declared after app, so app is fully built when this initializer adds the window.
    std::shared_ptr<fake::FakeWindow> main { app.add_window("main") };
};

// Shortest form means, for example, 0.8 rather than a long binary expansion, and 1 rather than
// 1.0; the hook script embeds the same text.
TEST_F(MenuZoom, writes_factors_in_their_shortest_decimal_form)
{
    std::vector<std::string> texts;
    for (double step : shell::ZOOM_LEVELS)
        texts.push_back(shell::zoom_text(step));
    EXPECT_EQ(texts, (std::vector<std::string> { "0.67", "0.75", "0.8", "0.9", "1", "1.1", "1.25", "1.5", "1.75", "2" }));
    EXPECT_EQ(shell::zoom_hook_script(1.25), "window.__tenruZoom && window.__tenruZoom(1.25)");
    ASSERT_TRUE(shell::zoom_file(app));
    EXPECT_EQ(shell::zoom_file(app)->path(), zoom_file());
    // With no app data folder, zoom_file gives nothing rather than a path.
    app.paths().set_app_data_dir(std::nullopt);
    EXPECT_FALSE(shell::zoom_file(app));
}

TEST_F(MenuZoom, restore_keeps_a_saved_step_and_falls_back_to_actual_size)
{
    struct Case {
        // restored is the level expected in ZoomLevel; zoomed says whether the window's set_zoom
        // is called.
        std::optional<std::string_view> saved; // absent: no file
        double restored;
        bool zoomed;
    };
    Case const cases[] {
        { "1.25", 1.25, true },
        { "1.25\n", 1.25, true },
        { " \t0.8 \r\n", 0.8, true },
        // Unicode white space (no-break space, ideographic space) is trimmed too.
        { "\xC2\xA0" "1.5\xE3\x80\x80", 1.5, true },
        { "+2", 2.0, true },
        { "20e-1", 2.0, true },
        { ".75", 0.75, true },
        // A hair off a step is kept as saved, not rounded to the step.
        { "0.6700001", 0.6700001, true },
        // Within the tolerance of 1 counts as actual size: no zoom is set.
        { "1.0000005", 1.0000005, false },
        { "1", 1.0, false },
        { "1.0", 1.0, false },
        // Just outside the tolerance matches no step.
        { "0.670002", 1.0, false },
        { "1.3", 1.0, false },
        { "-1.25", 1.0, false },
        { "abc", 1.0, false },
        { "NaN", 1.0, false },
        { "inf", 1.0, false },
        { "1e400", 1.0, false },
        { "", 1.0, false },
        { "1.25 1.5", 1.0, false },
        { "1.25x", 1.0, false },
        { "+-1", 1.0, false },
        { "0x1", 1.0, false },
        { "1.25\xFF", 1.0, false },
        { std::nullopt, 1.0, false },
    };
    // Each case gets a fresh folder and app, so neither a file nor a ZoomLevel registration leaks
    // into the next case.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.saved.value_or("(no file)"));
        fake::TemporaryFolder case_folder;
        fake::FakeApp case_app;
        case_app.paths().set_root(case_folder.path());
        auto window = case_app.add_window("main");
        auto file = case_folder.path() / "app-data" / "zoom";
        // The nullopt case writes nothing, which tests a missing file.
        if (c.saved)
            write_file(file, *c.saved);

        shell::restore_zoom(case_app, *window);

        // ZoomLevel is registered even when restore falls back to 1.0.
        EXPECT_EQ(case_app.states().state<shell::ZoomLevel>().level.get(), c.restored);
        // A level of 1.0, whether parsed or the fallback, never calls set_zoom.
        EXPECT_EQ(window->zooms(), c.zoomed ? std::vector<double> { c.restored } : std::vector<double> {});
        // The page is not told and the file stays as it was.
        EXPECT_EQ(window->scripts(), std::vector<std::string> {});
        // Restore only reads: the file's presence and bytes match the case's input exactly.
        EXPECT_EQ(std::filesystem::exists(file), c.saved.has_value());
        if (c.saved) {
            EXPECT_EQ(read_file(file), *c.saved);
        }
    }
}

TEST_F(MenuZoom, restore_survives_an_unreadable_file_and_a_missing_folder)
{
    // A folder in the file's place fails to read; that must restore actual size, not end the program.
    std::filesystem::create_directories(zoom_file());
    shell::restore_zoom(app, *main);
    EXPECT_EQ(level(), 1.0);
    EXPECT_EQ(main->zooms(), std::vector<double> {});

    // A named pipe used to hold the restore, and with it the page, for good.
    std::filesystem::remove(zoom_file());
    // The FIFO is made with owner-only permissions where the folder stood a moment ago.
    ASSERT_EQ(::mkfifo(zoom_file().c_str(), 0600), 0);
    // A separate app, because the first restore has already registered ZoomLevel, and restore
    // keeps an existing registration.
    fake::FakeApp with_pipe;
    with_pipe.paths().set_root(folder.path());
    auto piped = with_pipe.add_window("main");
    shell::restore_zoom(with_pipe, *piped);
    EXPECT_EQ(with_pipe.states().state<shell::ZoomLevel>().level.get(), 1.0);
    // The FIFO is left in place rather than replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(zoom_file()));

    fake::FakeApp without_folder;
    without_folder.paths().set_app_data_dir(std::nullopt);
    auto window = without_folder.add_window("main");
    shell::restore_zoom(without_folder, *window);
    EXPECT_EQ(without_folder.states().state<shell::ZoomLevel>().level.get(), 1.0);
}

// Both leftover names start with .zoom.tmp; they hold half-written numbers that must not be read
// in place of the real file.
TEST_F(MenuZoom, restore_removes_what_a_killed_write_left_behind)
{
    write_file(zoom_file(), "1.25");
    write_file(zoom_file().parent_path() / ".zoom.tmp", "0.");
    write_file(zoom_file().parent_path() / ".zoom.tmp-a1B2c3", "1.");
    shell::restore_zoom(app, *main);
    EXPECT_EQ(level(), 1.25);
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(zoom_file().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "zoom" });
}

// The registered 1.5 is kept while the window is zoomed to the file's 0.8, so state and window
// differ after this call.
TEST_F(MenuZoom, restore_leaves_an_existing_registration_in_place)
{
    app.states().manage(std::make_shared<shell::ZoomLevel>(1.5));
    write_file(zoom_file(), "0.8");
    shell::restore_zoom(app, *main);
    EXPECT_EQ(level(), 1.5);
    EXPECT_EQ(main->zooms(), std::vector<double> { 0.8 });
}

TEST_F(MenuZoom, zoom_items_move_one_step_and_stop_at_either_end)
{
    struct Case {
        double current;
        std::string_view id;
        double applied;
        // text is the shortest decimal form expected both in the hook script and in the file.
        std::string_view text;
    };
    Case const cases[] {
        { 1.0, "zoom_in", 1.1, "1.1" },
        { 1.0, "zoom_out", 0.9, "0.9" },
        { 1.75, "zoom_in", 2.0, "2" },
        { 0.75, "zoom_out", 0.67, "0.67" },
        // At either end the same step is applied again: zoom, hook and file all once more.
        { 2.0, "zoom_in", 2.0, "2" },
        { 0.67, "zoom_out", 0.67, "0.67" },
        // A restored value a hair off the smallest step counts as that step.
        { 0.6700001, "zoom_in", 0.75, "0.75" },
        { 0.6700001, "zoom_out", 0.67, "0.67" },
        // A factor that matches no step moves from actual size.
        { 1.3, "zoom_in", 1.1, "1.1" },
        { 1.3, "zoom_out", 0.9, "0.9" },
        { 1.25, "zoom_reset", 1.0, "1" },
        { 1.0, "zoom_reset", 1.0, "1" },
    };
    // Registered once; each case then overwrites the level instead of registering again.
    app.states().manage(std::make_shared<shell::ZoomLevel>(1.0));
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " from " + shell::zoom_text(c.current));
        app.states().state<shell::ZoomLevel>().level.set(c.current);
        // Cleared so that only this event's calls are compared.
        main->clear_calls();

        menu_event(std::string(c.id));

        // set_zoom comes before the page hook, and both carry the same factor.
        EXPECT_EQ(main->calls(), (std::vector<std::string> {
                                     "set_zoom " + shell::zoom_text(c.applied),
                                     "evaluate_script window.__tenruZoom && window.__tenruZoom(" + std::string(c.text) + ")",
                                 }));
        EXPECT_EQ(level(), c.applied);
        // The file holds the bare text with no newline, which the restore cases also accept.
        EXPECT_EQ(read_file(zoom_file()), c.text);
    }
    // Written beside the file and renamed into place: nothing else is left in the folder.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(zoom_file().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "zoom" });
}

TEST_F(MenuZoom, zooming_in_walks_the_steps_and_is_read_back_next_time)
{
    app.states().manage(std::make_shared<shell::ZoomLevel>(1.0));
    std::vector<std::string> saved;
    // Seven presses from 1.0: five reach 2, and the last two stay at 2 but are still applied and
    // saved.
    for (int i = 0; i < 7; ++i) {
        menu_event("zoom_in");
        saved.push_back(read_file(zoom_file()));
    }
    EXPECT_EQ(saved, (std::vector<std::string> { "1.1", "1.25", "1.5", "1.75", "2", "2", "2" }));
    EXPECT_EQ(main->zooms(), (std::vector<double> { 1.1, 1.25, 1.5, 1.75, 2.0, 2.0, 2.0 }));

    // A second app on the same folder stands for the next run and restores the last saved step.
    fake::FakeApp next_run;
    next_run.paths().set_root(folder.path());
    auto window = next_run.add_window("main");
    shell::restore_zoom(next_run, *window);
    EXPECT_EQ(window->zooms(), std::vector<double> { 2.0 });
}

TEST_F(MenuZoom, zoom_goes_on_when_the_window_or_the_state_is_missing_or_failing)
{
    // Without ZoomLevel the current factor counts as 1 and nothing is registered.
    menu_event("zoom_in");
    // With no ZoomLevel, the factor counts as 1, so zoom_in applies 1.1; the new level is not
    // registered.
    EXPECT_EQ(main->zooms(), std::vector<double> { 1.1 });
    EXPECT_FALSE(app.states().is_managed<shell::ZoomLevel>());
    EXPECT_EQ(read_file(zoom_file()), "1.1");

    // A failed zoom still tells the page.
    app.states().manage(std::make_shared<shell::ZoomLevel>(1.1));
    // Only set_zoom fails here; the state still moves from 1.1 to 1.25.
    main->set_failing("set_zoom");
    main->clear_calls();
    menu_event("zoom_in");
    EXPECT_EQ(main->scripts(), std::vector<std::string> { "window.__tenruZoom && window.__tenruZoom(1.25)" });
    EXPECT_EQ(level(), 1.25);

    // Without the main window the state and the file still follow.
    app.remove_window("main");
    menu_event("zoom_out");
    EXPECT_EQ(level(), 1.1);
    EXPECT_EQ(read_file(zoom_file()), "1.1");

    // A folder that cannot be made leaves the file out, not the state.
    std::filesystem::remove_all(folder.path() / "app-data");
    write_file(folder.path() / "app-data", "a file where the folder belongs");
    menu_event("zoom_reset");
    EXPECT_EQ(level(), 1.0);
    EXPECT_EQ(read_file(folder.path() / "app-data"), "a file where the folder belongs");
}

TEST_F(MenuZoom, zoom_file_folder_is_made_when_missing)
{
    // Three folder levels that do not exist yet are created before the file is written.
    app.paths().set_app_data_dir(folder.path() / "deep" / "er" / "app-data");
    shell::apply_zoom(app, 1.5);
    EXPECT_EQ(read_file(folder.path() / "deep" / "er" / "app-data" / "zoom"), "1.5");

    // With no folder at all, the state and the window still follow: zooms shows 1.5 from the first
    // call, then 0.9.
    app.paths().set_app_data_dir(std::nullopt);
    app.states().manage(std::make_shared<shell::ZoomLevel>(1.5));
    shell::apply_zoom(app, 0.9);
    EXPECT_EQ(level(), 0.9);
    EXPECT_EQ(main->zooms(), (std::vector<double> { 1.5, 0.9 }));
}

TEST_F(MenuZoom, reload_loads_the_reload_target_and_restarts_the_silence)
{
    app.states().manage(std::make_shared<shell::AppUrl>(parsed("http://127.0.0.1:8899/")));
    app.states().manage(std::make_shared<shell::CustomServer>());
    auto start = app.clock().now();
    // last_alive starts five minutes back, and probe_sent and last_reload sit at start, so the
    // reset can be told apart from both.
    app.states().manage(std::make_shared<shell::Liveness>(start - std::chrono::minutes(5)));
    auto& record = app.states().state<shell::Liveness>();
    record.probe_sent.set(start);
    record.last_reload.set(start);
    app.clock().advance(std::chrono::seconds(40));

    // The page the window shows is on the entry page's host and port, so it is the one reloaded.
    main->set_current_url("http://127.0.0.1:8899/chat?room=7");
    menu_event("reload");
    EXPECT_EQ(main->calls(), std::vector<std::string> { "navigate http://127.0.0.1:8899/chat?room=7" });
    // last_alive moves to the current instant, 40 s after start; last_reload stays at start.
    EXPECT_EQ(record.last_alive.get(), start + std::chrono::seconds(40));
    EXPECT_EQ(record.probe_sent.get(), std::nullopt);
    // The watchdog's own record and its arming are not the menu's.
    EXPECT_EQ(record.last_reload.get(), start);
    EXPECT_FALSE(record.armed.get());

    // A page elsewhere gives way to the entry page; a failed navigation still restarts the silence.
    main->set_current_url("http://127.0.0.1:1/elsewhere");
    main->set_failing("navigate");
    main->clear_calls();
    record.probe_sent.set(start);
    app.clock().advance(std::chrono::seconds(1));
    menu_event("reload");
    EXPECT_EQ(main->calls(), std::vector<std::string> { "navigate http://127.0.0.1:8899/" });
    EXPECT_EQ(record.last_alive.get(), start + std::chrono::seconds(41));
    EXPECT_EQ(record.probe_sent.get(), std::nullopt);
}

TEST_F(MenuZoom, reload_without_liveness_still_navigates)
{
    app.states().manage(std::make_shared<shell::AppUrl>(parsed("http://127.0.0.1:8899/")));
    app.states().manage(std::make_shared<shell::CustomServer>());
    // With no current URL to be had, reload falls back to the entry URL.
    main->set_current_url(std::nullopt);
    menu_event("reload");
    EXPECT_EQ(main->calls(), std::vector<std::string> { "navigate http://127.0.0.1:8899/" });
}

TEST_F(MenuZoom, server_switch_opens_the_start_page_form_and_keeps_the_choice)
{
    app.states().manage(std::make_shared<shell::CustomServer>());
    // The origin chosen earlier must survive the switch, so the form can show it.
    app.states().state<shell::CustomServer>().origin.set(parsed("https://corp.example/"));
    menu_event("server_switch");
    EXPECT_EQ(main->calls(), std::vector<std::string> { "navigate tenru://localhost/index.html?server=1" });
    EXPECT_EQ(app.states().state<shell::CustomServer>().origin.get(), parsed("https://corp.example/"));
}

TEST_F(MenuZoom, other_ids_and_a_missing_main_window_do_nothing)
{
    app.states().manage(std::make_shared<shell::ZoomLevel>(1.25));
    // Both records are registered, so a wrong id match would show as a changed level, a written
    // file or a reset last_alive.
    app.states().manage(std::make_shared<shell::Liveness>(app.clock().now()));
    // Ids compare byte for byte: neither the GAction spelling nor another case is ours.
    for (auto id : { "native:quit", "fullscreen", "zoom-in", "Zoom_in", "reload ", "" })
        menu_event(id);
    EXPECT_EQ(main->calls(), std::vector<std::string> {});
    EXPECT_EQ(level(), 1.25);
    EXPECT_FALSE(std::filesystem::exists(zoom_file()));

    // last_alive is taken before the clock moves 10 s; an unchanged value shows that reload did
    // nothing without main.
    auto before = app.clock().now();
    app.remove_window("main");
    app.clock().advance(std::chrono::seconds(10));
    menu_event("reload");
    menu_event("server_switch");
    EXPECT_EQ(app.states().state<shell::Liveness>().last_alive.get(), before);
    EXPECT_EQ(main->calls(), std::vector<std::string> {});
}

TEST_F(MenuZoom, view_items_join_the_default_menu_s_view_submenu)
{
    // The fake's default menu already has a View submenu holding a fullscreen item; the shell's
    // items follow it, and set_menu is called once.
    ASSERT_TRUE(shell::install_view_menu(app).is_ok());
    auto menus = app.menus_set();
    ASSERT_EQ(menus.size(), 1u);
    std::vector<std::string> expected {
        "submenu 텐루",
        "  standard Quit",
        "submenu Edit",
        "submenu View",
        "  item fullscreen|Enter Full Screen|-",
    };
    expected.insert(expected.end(), VIEW_ITEMS.begin(), VIEW_ITEMS.end());
    expected.push_back("submenu Window");
    EXPECT_EQ(describe(menus[0]), expected);
}

TEST_F(MenuZoom, view_items_go_to_the_first_submenu_titled_exactly_view)
{
    struct Case {
        std::string_view name;
        platform::Menu menu;
        std::vector<std::string> expected;
    };
    // Builds the expected lines with the View items inserted after the given lines and before
    // those in after.
    auto with_view_items = [](std::vector<std::string> lines, std::vector<std::string> after = {}) {
        lines.insert(lines.end(), VIEW_ITEMS.begin(), VIEW_ITEMS.end());
        lines.insert(lines.end(), after.begin(), after.end());
        return lines;
    };
    // When no top-level submenu is titled exactly View, a new submenu holding the items is added
    // last.
    Case const cases[] {
        // An item named View is no submenu; the first exact title wins over a later one.
        { "first exact title",
            platform::Menu { { platform::MenuItem { "view", "View", std::nullopt, true }, platform::Submenu { "보기", true, {} },
                platform::Submenu { "View", true, {} } } },
            with_view_items({ "item view|View|-", "submenu 보기" }, { "submenu View" }) },
        // Near misses do not count: a new submenu comes last.
        { "no exact title",
            platform::Menu { { platform::Submenu { "view", true, {} }, platform::Submenu { "View ", true, {} },
                platform::Submenu { "Edit", true, { platform::Submenu { "View", true, {} } } } } },
            with_view_items({ "submenu view", "submenu View ", "submenu Edit", "  submenu View", "submenu 보기" }) },
        { "empty menu", platform::Menu {}, with_view_items({ "submenu 보기" }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeApp case_app;
        case_app.set_default_menu(c.menu);
        ASSERT_TRUE(shell::install_view_menu(case_app).is_ok());
        auto menus = case_app.menus_set();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(describe(menus[0]), c.expected);
    }
}

// The error from fetching the default menu is returned as is, and no menu is set.
TEST_F(MenuZoom, view_menu_failures_end_the_installation_with_their_error)
{
    app.set_default_menu(base::err(std::string("no menu here")));
    auto failed = shell::install_view_menu(app);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error(), "no menu here");
    EXPECT_EQ(app.menus_set().size(), 0u);

    fake::FakeApp refusing;
    // A set_menu failure is returned with its own text as well.
    refusing.set_menu_failure("menus are closed");
    auto refused = shell::install_view_menu(refusing);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error(), "menus are closed");
}

}
