/*
 * Tests shell::setup_app, the hook that runs once run_app has registered the pending-download,
 * custom-server and liveness states. The fixture gives a FakeApp the built-in context, roots its
 * paths in a temporary folder and registers those states. Each test then runs the hook and reads
 * what it left behind: the built window settings, the AppUrl and CustomServer states, access
 * grants, the fake's event log and its notification requests. Between them, the tests pin how the
 * development URL variable and a saved server file decide the first page and the entry URL, and
 * the order of the hook's steps.
 */
#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "context/access.h"
#include "context/app_context.h"
#include "fake/fake_platform.h"
#include "main/server.h"
#include "main/setup.h"
#include "main/states.h"

namespace {

// Runs the real context builder on the embedded asset map, which fills the out-parameter, and
// hands the result to the FakeApp.
std::unique_ptr<context::AppContext> builtin_context()
{
    std::unique_ptr<context::AppContext> place;
    context::build_app_context(place, context::embedded_asset_map());
    return place;
}

// What run_app registers before the setup hook runs.
void register_start_states(platform::App& app)
{
    app.states().manage(std::make_shared<shell::PendingDownload>());
    app.states().manage(std::make_shared<shell::CustomServer>());
    // Liveness is stamped with the fake clock's current time, as start-up does.
    app.states().manage(std::make_shared<shell::Liveness>(app.clock().now()));
}

// Reads the AppUrl state, so it needs setup_app or the test to have registered one first.
std::string entry_url(platform::App& app) { return app.states().state<shell::AppUrl>().entry_url.get().serialize(); }

// The first page as text: the start page's path, or the outside address.
std::string first_page(platform::WindowSettings const& settings)
{
    // Turns both kinds of page into one string so that a table can compare them: a start page
    // becomes "app:" plus its path, for example "app:index.html".
    if (auto const* page = std::get_if<platform::AppPage>(&settings.page))
        return "app:" + page->path;
    return std::get<url::Url>(settings.page).serialize();
}

bool is_granted(platform::App& app, std::string const& page_url)
{
    // A remote page calling the "alive" command is the probe for whether that page's origin was
    // granted the commands.
    return app.access_authority().check_command_access("alive", "main", "main",
        context::CallingPage { context::CallingPage::Kind::Remote, page_url });
}

class SetupHook : public ::testing::Test {
protected:
    SetupHook()
        : app(builtin_context())
    {
        // The root is set before anything reads a path, so the app data directory, and the server
        // file save_server writes into it, lie inside the temporary folder.
        app.paths().set_root(folder.path());
        register_start_states(app);
    }

    void save_server(std::string_view text)
    {
        // Dereferences without a check, relying on the fake to resolve a data directory once the
        // root is set.
        auto directory = *app.paths().app_data_dir();
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "server", std::ios::binary) << text;
    }

    platform::WindowSettings main_settings()
    {
        auto settings = app.built_window_settings();
        EXPECT_EQ(settings.size(), 1u);
        // A missing window has already been recorded by the EXPECT; default settings let the test
        // go on without calling front() on an empty vector.
        return settings.empty() ? platform::WindowSettings {} : settings.front();
    }

    // Declared before app, so it is built first and destroyed last, after the app that points into
    // it.
    fake::TemporaryFolder folder;
    fake::FakeApp app;
};

TEST_F(SetupHook, development_url_decides_first_page_app_url_and_navigable_host)
{
    struct Case {
        char const* name;
        std::optional<std::string_view> value;
        std::string_view first_page;
        std::optional<std::string_view> dev_host;
        std::optional<std::uint16_t> dev_port;
    };
    Case const cases[] {
        { "unset", std::nullopt, "app:index.html", std::nullopt, std::nullopt },
        { "empty", "", "app:index.html", std::nullopt, std::nullopt },
        { "plain words", "plain words", "app:index.html", std::nullopt, std::nullopt },
        // A cut-off UTF-8 sequence counts as absent, though a URL parser would take it.
        { "not UTF-8", "http://localhost:5173/\xC3", "app:index.html", std::nullopt, std::nullopt },
        { "http with port", "http://localhost:5173", "http://localhost:5173/", "localhost", 5173 },
        { "https without port", "https://dev.tenru.example/app", "https://dev.tenru.example/app", "dev.tenru.example", 443 },
        // The scheme is "localhost": a URL without a host turns development mode on with an empty host.
        { "no double slash", "localhost:5173", "localhost:5173", "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A FakeApp per case keeps the variable and the registered states from leaking into the
        // next case.
        fake::FakeApp app;
        register_start_states(app);
        if (c.value)
            app.set_environment_variable("TENRU_DEV_URL", std::string(*c.value));

        ASSERT_TRUE(shell::setup_app(app).is_ok());

        auto settings = app.built_window_settings();
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_EQ(first_page(settings.front()), c.first_page);
        // Development mode is read off the table: any first page other than the built-in start
        // page means the URL was taken.
        bool dev_mode = c.first_page != "app:index.html";
        // Outside development mode the entry URL falls back to the cloud app URL.
        EXPECT_EQ(entry_url(app), dev_mode ? std::string(c.first_page) : shell::cloud_app_url());

        auto dev_url = shell::development_url(app);
        EXPECT_EQ(dev_url.has_value(), dev_mode);
        // The handler is built from the same optional URL, so its host and port mirror that URL,
        // or are empty when it is absent.
        auto handler = shell::main_navigation_handler(app, dev_url);
        EXPECT_EQ(handler.app, &app);
        EXPECT_EQ(handler.dev_host, c.dev_host ? std::optional<std::string>(*c.dev_host) : std::nullopt);
        EXPECT_EQ(handler.dev_port, c.dev_port);
    }
}

TEST_F(SetupHook, main_window_gets_every_setting)
{
    ASSERT_TRUE(shell::setup_app(app).is_ok());
    auto settings = main_settings();
    EXPECT_EQ(settings.label, "main");
    EXPECT_EQ(first_page(settings), "app:index.html");
    EXPECT_EQ(settings.title, "텐루");
    EXPECT_EQ(settings.inner_size, (platform::LogicalSize { 1360, 860 }));
    EXPECT_EQ(settings.min_inner_size, (platform::LogicalSize { 720, 480 }));
    platform::Color const dark { 0x1A, 0x1D, 0x21, 0xFF };
    EXPECT_EQ(settings.window_background, dark);
    EXPECT_EQ(settings.webview_background, dark);
    EXPECT_EQ(settings.user_agent,
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.5 Safari/605.1.15");
    // Checks the length too, so a stray or missing byte in the long literal shows up.
    EXPECT_EQ(settings.user_agent->size(), 117u);
    EXPECT_TRUE(settings.overlay_title_bar);
    EXPECT_TRUE(settings.hidden_title);
    EXPECT_EQ(settings.window_buttons_position, (platform::LogicalPosition { 13.0, 22.75 }));
    // Only checks that a navigation callback was installed; what it does is covered elsewhere.
    EXPECT_TRUE(static_cast<bool>(settings.navigation_inputs));
    ASSERT_NE(app.window("main"), nullptr);
}

TEST_F(SetupHook, steps_run_in_order)
{
    app.bundle().set_identifier("com.tenru.desktop");
    ASSERT_TRUE(shell::setup_app(app).is_ok());
    auto events = app.events();
    // Returns the index of the entry, or the log's length after recording a failure when it is
    // missing.
    auto position = [&](std::string const& entry) {
        auto it = std::find(events.begin(), events.end(), entry);
        EXPECT_NE(it, events.end()) << entry;
        return it - events.begin();
    };
    // The AppUrl state must exist before the window is built, and the window before notification
    // authorization is asked.
    auto app_url = position(fake::state_entry<shell::AppUrl>());
    auto window = position("build_window main");
    auto permission = position("request_notification_authorization 7");
    EXPECT_LT(app_url, window);
    EXPECT_LT(window, permission);
}

TEST_F(SetupHook, saved_server_is_restored_granted_and_becomes_the_entry_url)
{
    // Before the hook, the saved server's origin holds no grant, so the later check proves the
    // hook added it.
    EXPECT_FALSE(is_granted(app, "https://192.168.0.10/app"));
    save_server("192.168.0.10/");

    ASSERT_TRUE(shell::setup_app(app).is_ok());

    auto origin = app.states().state<shell::CustomServer>().origin.get();
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->serialize_origin(), "https://192.168.0.10");
    EXPECT_TRUE(is_granted(app, "https://192.168.0.10/app"));
    EXPECT_EQ(entry_url(app), "https://192.168.0.10/app");
    // The start page moves on to the server by itself.
    EXPECT_EQ(first_page(main_settings()), "app:index.html");
}

TEST_F(SetupHook, development_url_wins_but_the_saved_server_is_still_restored_and_granted)
{
    // Both a saved server and a development URL are present: the URL decides the entry and the
    // first page, while the server is still restored.
    save_server("192.168.0.10/");
    app.set_environment_variable("TENRU_DEV_URL", "http://localhost:5173");

    ASSERT_TRUE(shell::setup_app(app).is_ok());

    EXPECT_EQ(entry_url(app), "http://localhost:5173/");
    EXPECT_EQ(first_page(main_settings()), "http://localhost:5173/");
    EXPECT_TRUE(app.states().state<shell::CustomServer>().origin.get().has_value());
    EXPECT_TRUE(is_granted(app, "https://192.168.0.10/app"));
    // Whatever the development URL, the built-in development origin has the commands.
    EXPECT_TRUE(is_granted(app, "http://127.0.0.1:8899/app"));
}

// Without a development URL the built-in development origin is a loopback port like any other.
TEST_F(SetupHook, the_development_origin_has_no_commands_outside_development_mode)
{
    ASSERT_TRUE(shell::setup_app(app).is_ok());
    EXPECT_FALSE(is_granted(app, "http://127.0.0.1:8899/app"));
}

TEST_F(SetupHook, registered_app_url_stays)
{
    // An AppUrl registered before the hook is kept even when a development URL is set.
    app.states().manage(std::make_shared<shell::AppUrl>(*url::parse("https://kept.example/app")));
    app.set_environment_variable("TENRU_DEV_URL", "http://localhost:5173");
    ASSERT_TRUE(shell::setup_app(app).is_ok());
    EXPECT_EQ(entry_url(app), "https://kept.example/app");
}

TEST_F(SetupHook, notification_permission_is_asked_only_from_a_bundle)
{
    // The fixture's app has no bundle identifier, so no request is made.
    ASSERT_TRUE(shell::setup_app(app).is_ok());
    EXPECT_TRUE(app.bundle().requests().empty());

    fake::FakeApp bundled;
    register_start_states(bundled);
    bundled.bundle().set_identifier("com.tenru.desktop");
    ASSERT_TRUE(shell::setup_app(bundled).is_ok());
    auto requests = bundled.bundle().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].options, 7u);
    // Compares the handler by address, then calls it once to show that a denial is accepted.
    EXPECT_EQ(requests[0].handler, &shell::on_notification_permission);
    // The answer may come on any thread and changes nothing.
    requests[0].handler(false, "denied");
}

TEST_F(SetupHook, failure_to_build_the_window_ends_the_hook_with_it)
{
    app.bundle().set_identifier("com.tenru.desktop");
    // The bundle identifier is set so that the permission request would happen if the hook went on
    // past the window.
    app.set_build_window_failure("no web view");
    auto result = shell::setup_app(app);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), "no web view");
    // Nothing after the window runs.
    EXPECT_TRUE(app.bundle().requests().empty());
}

}
