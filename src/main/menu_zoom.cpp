#include "main/menu_zoom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "main/liveness.h"
#include "main/navigation.h"
#include "main/server.h"
#include "main/states.h"
#include "url/percent_encoding.h"

namespace shell {

namespace {

constexpr std::string_view ZOOM_FILE_NAME = "zoom";
// Beside the real file, so the rename that replaces it never crosses a file system.
constexpr std::string_view ZOOM_TEMP_FILE_NAME = ".zoom.tmp";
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

bool is_white_space(char32_t code_point)
{
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85
        || code_point == 0xA0 || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A)
        || code_point == 0x2028 || code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F
        || code_point == 0x3000;
}

// The code point of one whole sequence of valid UTF-8.
char32_t decode_utf8(std::string_view sequence)
{
    auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return lead;
    char32_t code_point = lead & (0x7F >> sequence.size());
    for (auto byte : sequence.substr(1))
        code_point = (code_point << 6) | (static_cast<unsigned char>(byte) & 0x3F);
    return code_point;
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text)
{
    auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    while (!text.empty()) {
        std::size_t length = 1;
        while (length < text.size() && is_continuation(text[length]))
            ++length;
        if (!is_white_space(decode_utf8(text.substr(0, length))))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(text[start]))
            --start;
        if (!is_white_space(decode_utf8(text.substr(start))))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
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
    auto value = parse_decimal(trim_white_space(saved_text));
    if (!value)
        return 1.0;
    return std::any_of(ZOOM_LEVELS.begin(), ZOOM_LEVELS.end(), [&](double step) { return matches_step(*value, step); })
        ? *value
        : 1.0;
}

// Read through stdio, whose errors are return values: a file stream would throw on a read error.
std::optional<std::string> read_whole_file(std::filesystem::path const& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[256];
    while (auto count = std::fread(buffer, 1, sizeof buffer, file.get()))
        text.append(buffer, count);
    if (std::ferror(file.get()))
        return std::nullopt;
    return text;
}

// Flushed to disk beside the file and renamed over it, so the file holds the old factor or the new
// one whole, never a part of either.
bool replace_whole_file(std::filesystem::path const& path, std::string_view text)
{
    auto temporary = path.parent_path() / ZOOM_TEMP_FILE_NAME;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0
        && ::fsync(::fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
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
    auto main = app.window("main");
    if (!main)
        return;
    // A failed navigation is dropped; the page's silence still counts from here.
    (void)main->navigate(reload_target(app, *main));
    reset_liveness_after_menu_reload(app);
}

void open_server_form(platform::App& app)
{
    auto main = app.window("main");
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

std::optional<std::filesystem::path> zoom_file_path(platform::App& app)
{
    auto folder = app.paths().app_data_dir();
    if (!folder)
        return std::nullopt;
    return *folder / ZOOM_FILE_NAME;
}

void apply_zoom(platform::App& app, double factor)
{
    if (auto main = app.window("main")) {
        // Both outcomes are dropped; the page hears of the factor even when the zoom itself failed.
        (void)main->set_zoom(factor);
        (void)main->evaluate_script(zoom_hook_script(factor));
    }
    if (auto* zoom = app.states().try_state<ZoomLevel>())
        zoom->level.set(factor);
    auto path = zoom_file_path(app);
    if (!path)
        return;
    // Neither failure is reported: the factor holds for this run, and the next one starts at the
    // factor saved last.
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    (void)replace_whole_file(*path, zoom_text(factor));
}

void restore_zoom(platform::App& app, platform::Window& main_window)
{
    double factor = 1.0;
    if (auto path = zoom_file_path(app)) {
        if (auto text = read_whole_file(*path); text && url::is_valid_utf8(*text))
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
    auto menu = app.default_menu();
    if (menu.is_error())
        return base::err(menu.error());

    auto& top = menu->entries;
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
    return app.set_menu(std::move(menu).value());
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
