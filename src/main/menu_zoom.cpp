#include "main/menu_zoom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "base/utf8.h"
#include "base/white_space.h"
#include "main/liveness.h"
#include "main/names.h"
#include "main/navigation.h"
#include "main/server.h"
#include "main/states.h"

namespace shell {

namespace {

constexpr std::string_view ZOOM_FILE_NAME = "zoom";
constexpr std::string_view VIEW_TITLE = "보기";
// The title the platform's own default menu gives its View submenu.
constexpr std::string_view VIEW_TITLE_DEFAULT = "View";

bool matches_step(double factor, double step)
{
    // NaN and the infinities compare false here, so they match no step.
    return std::fabs(factor - step) < ZOOM_TOLERANCE;
}

bool is_actual_size(double factor)
{
    return std::fabs(factor - 1.0) <= ZOOM_TOLERANCE;
}

// The index of the first step the factor matches; actual size when it matches none.
std::size_t zoom_step_index(double factor)
{
    for (std::size_t i = 0; i < ZOOM_LEVELS.size(); ++i) {
        if (matches_step(factor, ZOOM_LEVELS[i]))
            return i;
    }
    return ACTUAL_SIZE_INDEX;
}

// A decimal floating-point number with an optional sign and exponent; "inf" and "nan" are read too.
std::optional<double> parse_decimal(std::string_view text)
{
    // from_chars takes a minus sign only; a plus sign is ours to skip, but never before a minus.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    double value = 0;
    auto const* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc {} || rest != end)
        return std::nullopt;
    return value;
}

// The saved factor itself when it matches a step, so a value a hair off a step is kept as it was.
double restored_zoom(std::string_view saved_text)
{
    auto value = parse_decimal(base::trim_white_space(saved_text));
    if (!value)
        return 1.0;
    return std::any_of(ZOOM_LEVELS.begin(), ZOOM_LEVELS.end(), [&](double step) { return matches_step(*value, step); })
        ? *value
        : 1.0;
}

void step_zoom(platform::App& app, int direction)
{
    // The lock is held only for the copy; apply_zoom takes it again to store the new step.
    auto* zoom = app.states().try_state<ZoomLevel>();
    double current = zoom ? zoom->level.get() : 1.0;
    auto index = static_cast<int>(zoom_step_index(current)) + direction;
    index = std::clamp(index, 0, static_cast<int>(ZOOM_LEVELS.size()) - 1);
    apply_zoom(app, ZOOM_LEVELS[static_cast<std::size_t>(index)]);
}

void reload_main_window(platform::App& app)
{
    auto main = app.window(MAIN_WINDOW_LABEL);
    if (!main)
        return;
    // A failed navigation is dropped; the page's silence still counts from here.
    (void)main->navigate(reload_target(app, *main));
    reset_liveness_after_menu_reload(app);
}

void open_server_form(platform::App& app)
{
    auto main = app.window(MAIN_WINDOW_LABEL);
    if (!main)
        return;
    static url::Url const target = [] {
        auto url = url::parse(std::string(START_PAGE_URL) + "?server=1");
        VERIFY(url.has_value());
        return *url;
    }();
    // A failed navigation is dropped; the server choice is the form's to change.
    (void)main->navigate(target);
}

std::vector<platform::MenuEntry> view_entries()
{
    using platform::MenuItem;
    return {
        MenuItem { "reload", "다시 불러오기", "CmdOrCtrl+R", true },
        platform::MenuSeparator {},
        MenuItem { "zoom_in", "확대", "CmdOrCtrl+=", true },
        MenuItem { "zoom_out", "축소", "CmdOrCtrl+-", true },
        MenuItem { "zoom_reset", "실제 크기", "CmdOrCtrl+0", true },
        platform::MenuSeparator {},
        MenuItem { "server_switch", "서버 바꾸기…", std::nullopt, true },
    };
}

}

std::string zoom_text(double factor)
{
    // The shortest form that reads back as the same double; fixed notation wins for every step.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, factor);
    VERIFY(error == std::errc {});
    return std::string(buffer, end);
}

std::string zoom_hook_script(double factor)
{
    return "window.__tenruZoom && window.__tenruZoom(" + zoom_text(factor) + ")";
}

std::optional<platform::StateFile> zoom_file(platform::App& app)
{
    return app.paths().state_file(ZOOM_FILE_NAME);
}

void apply_zoom(platform::App& app, double factor)
{
    if (auto main = app.window(MAIN_WINDOW_LABEL)) {
        // Both outcomes are dropped; the page hears of the factor even when the zoom itself failed.
        (void)main->set_zoom(factor);
        (void)main->evaluate_script(zoom_hook_script(factor));
    }
    if (auto* zoom = app.states().try_state<ZoomLevel>())
        zoom->level.set(factor);
    // A failed write is dropped: the factor holds for this run, and the next one starts at the factor
    // saved last.
    if (auto file = zoom_file(app))
        (void)file->write(zoom_text(factor));
}

void restore_zoom(platform::App& app, platform::Window& main_window)
{
    double factor = 1.0;
    if (auto file = zoom_file(app)) {
        if (auto text = file->read(); text && base::is_valid_utf8(*text))
            factor = restored_zoom(*text);
    }
    app.states().manage_if_missing(std::make_shared<ZoomLevel>(factor));
    // The page is not told and the file is not rewritten: nothing has changed since the last run.
    if (!is_actual_size(factor))
        (void)main_window.set_zoom(factor);
}

platform::Submenu view_submenu_builder(platform::App&)
{
    return platform::Submenu { std::string(VIEW_TITLE), true, {} };
}

base::Status<std::string> install_view_menu(platform::App& app)
{
    auto entries = view_entries();
    auto menu = TRY(app.default_menu());

    auto& top = menu.entries;
    auto target = std::find_if(top.begin(), top.end(), [](platform::MenuEntry const& entry) {
        auto const* submenu = std::get_if<platform::Submenu>(&entry);
        return submenu && (submenu->title == VIEW_TITLE || submenu->title == VIEW_TITLE_DEFAULT);
    });
    if (target != top.end()) {
        auto& view = std::get<platform::Submenu>(*target);
        view.entries.insert(view.entries.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    } else {
        auto view = view_submenu_builder(app);
        view.entries = std::move(entries);
        top.push_back(std::move(view));
    }
    // The menu it replaces is of no further use.
    return app.set_menu(std::move(menu));
}

void handle_menu_event(platform::App& app, platform::MenuEvent const& event)
{
    // Ids compare byte for byte; items of the platform's default menu are not ours to act on.
    if (event.id == "reload")
        reload_main_window(app);
    else if (event.id == "zoom_in")
        step_zoom(app, +1);
    else if (event.id == "zoom_out")
        step_zoom(app, -1);
    else if (event.id == "zoom_reset")
        apply_zoom(app, 1.0);
    else if (event.id == "server_switch")
        open_server_form(app);
}

}
