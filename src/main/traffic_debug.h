#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"

namespace shell {

// The diagnostics report this many times, each after one interval (the first one after start-up).
inline constexpr int TRAFFIC_REPORT_COUNT = 3;
inline constexpr std::chrono::nanoseconds TRAFFIC_REPORT_INTERVAL = std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

// How the diagnostics thread waits between reports; unit tests hand in one that only records.
using TrafficSleep = std::function<void(std::chrono::nanoseconds)>;
void sleep_on_this_thread(std::chrono::nanoseconds);

// The shortest text that reads back as the same double, never with an exponent: "1360", "22.75".
[[nodiscard]] std::string shortest_decimal_text(double);
// Fixed notation with exactly two digits after the point: "13.00".
[[nodiscard]] std::string two_decimals_text(double);

// The lines of one report, without line ends: the window line, then one line for each button the
// window has, in the order close, miniaturize, zoom; positions are measured from the top-left corner.
[[nodiscard]] std::vector<std::string> window_button_report(platform::WindowButtonLayout const&);

// A task for the main thread: writes the report of the window's buttons to standard error, or
// nothing at all when the window cannot answer.
void log_window_buttons(std::shared_ptr<platform::Window> main_window);

// The diagnostics thread's body: three times, it waits one interval and posts a report of the main
// window to the main thread; then it lets go of the window and ends.
void traffic_debug_thread(platform::App&, std::shared_ptr<platform::Window> main_window, TrafficSleep const& sleep);

// Starts the window-button diagnostics when TENRU_TRAFFIC_DEBUG is present in any form, the empty
// value included; takes over the window handle, which is released at once otherwise.
void start_window_button_diagnostics(platform::App&, std::shared_ptr<platform::Window> main_window,
    TrafficSleep sleep = sleep_on_this_thread);

}
