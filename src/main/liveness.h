#pragma once

#include <chrono>
#include <string_view>

#include "platform/app.h"

namespace shell {

// Calls the page's liveness hook when the page defines one; the page answers with the command alive.
inline constexpr std::string_view ALIVE_PROBE_SCRIPT = "window.__tenruAlive && window.__tenruAlive()";

// The watchdog sleeps this long before every round, the first one included.
inline constexpr std::chrono::seconds WATCHDOG_TICK { 5 };
// Silence longer than this makes the watchdog probe the page.
inline constexpr std::chrono::seconds ALIVE_TIMEOUT { 30 };
// A probe left unanswered for longer than this makes the watchdog reload the page.
inline constexpr std::chrono::seconds PROBE_TIMEOUT { 8 };
// The least time between two reloads by the watchdog, counted in whole seconds.
inline constexpr std::chrono::seconds RELOAD_INTERVAL { 45 };

// The line written to standard error before a reload; the URL that is loaded follows it.
inline constexpr std::string_view RELOAD_NOTICE = "화면이 응답하지 않아 다시 불러옵니다: ";

// Asks the main window's page for a sign of life and notes when the outstanding probe was sent.
void send_alive_probe(platform::App&);

// One round of the watchdog, without its sleep: probes a silent page, reloads one that left a probe
// unanswered. The program's own start page is neither probed nor reloaded; it counts as alive. Runs off
// the main thread; the window queries wait for the main thread's answers.
void watchdog_cycle(platform::App&);

// The watchdog thread's body: sleep, then one round, for the rest of the run.
[[noreturn]] void run_liveness_watchdog(platform::App&);

// Start-up: the watchdog thread that probes a silent page and reloads one that does not answer.
void start_liveness_watchdog(platform::App&);

// After the View menu has reloaded the main window: the page starts a new silence and no probe is
// outstanding. Neither arms the watchdog nor counts against the watchdog's own reloads. Does nothing
// when the liveness record is not registered.
void reset_liveness_after_menu_reload(platform::App&);

}
