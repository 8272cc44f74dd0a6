#include "main/traffic_debug.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/diagnostics.h"
#include "main/names.h"

namespace shell {

namespace {

struct ButtonEntry {
    std::string_view name;
    std::optional<platform::LogicalRect> platform::WindowButtonLayout::*rect;
};

// The order and the names of the report's button lines.
constexpr ButtonEntry BUTTONS[] = {
    { "close", &platform::WindowButtonLayout::close },
    { "miniaturize", &platform::WindowButtonLayout::minimize },
    { "zoom", &platform::WindowButtonLayout::maximize },
};

// Fixed notation of the smallest double needs over 320 characters.
constexpr std::size_t NUMBER_TEXT_CAPACITY = 400;

std::string decimal_text(double value, std::optional<int> precision)
{
    char text[NUMBER_TEXT_CAPACITY];
    auto result = precision ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, *precision)
                            : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

}

void sleep_on_this_thread(std::chrono::nanoseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::string shortest_decimal_text(double value)
{
    return decimal_text(value, std::nullopt);
}

std::string two_decimals_text(double value)
{
    return decimal_text(value, 2);
}

std::vector<std::string> window_button_report(platform::WindowButtonLayout const& layout)
{
    std::vector<std::string> lines;
    lines.push_back("[traffic] window " + shortest_decimal_text(layout.frame.width) + "x"
        + shortest_decimal_text(layout.frame.height) + " pt \u00B7 scale " + shortest_decimal_text(layout.scale_factor));
    for (auto const& button : BUTTONS) {
        auto const& rect = layout.*button.rect;
        if (!rect)
            continue;
        // The rectangle counts y from the window's bottom edge upwards; the report counts from the top.
        double left = rect->x;
        double top = layout.frame.height - rect->y - rect->height;
        double center_x = rect->x + 0.5 * rect->width;
        double center_y = top + 0.5 * rect->height;
        lines.push_back("[traffic] " + std::string(button.name) + ": left=" + two_decimals_text(left)
            + " top=" + two_decimals_text(top) + " w=" + two_decimals_text(rect->width)
            + " h=" + two_decimals_text(rect->height) + " center=(" + two_decimals_text(center_x) + ","
            + two_decimals_text(center_y) + ")");
    }
    return lines;
}

void log_window_buttons(std::shared_ptr<platform::Window> main_window)
{
    auto layout = main_window->window_button_layout();
    // Without a native window there is nothing to report, not even the window line.
    if (layout.is_error())
        return;
    for (auto& line : window_button_report(*layout))
        base::write_diagnostic_line(line);
}

void traffic_debug_thread(platform::App& app, std::shared_ptr<platform::Window> main_window, TrafficSleep const& sleep)
{
    for (int round = 0; round < TRAFFIC_REPORT_COUNT; ++round) {
        sleep(TRAFFIC_REPORT_INTERVAL);
        // Each task owns a handle of its own; the window is only touched on the main thread.
        app.run_on_main_thread([window = main_window]() mutable { log_window_buttons(std::move(window)); });
    }
}

void start_window_button_diagnostics(platform::App& app, std::shared_ptr<platform::Window> main_window, TrafficSleep sleep)
{
    // Presence alone switches the aid on: the value is never looked at, so bytes that are not text count too.
    if (!app.environment_variable(std::string(TRAFFIC_DEBUG_VARIABLE)))
        return;
    app.start_thread([&app, window = std::move(main_window), sleep = std::move(sleep)]() mutable {
        traffic_debug_thread(app, std::move(window), sleep);
    });
}

}
