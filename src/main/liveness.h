#pragma once

#include <string_view>

#include "platform/app.h"

namespace shell {

// Calls the page's liveness hook when the page defines one; the page answers with the command alive.
inline constexpr std::string_view ALIVE_PROBE_SCRIPT = "window.__tenruAlive && window.__tenruAlive()";

// Asks the main window's page for a sign of life and notes when the outstanding probe was sent.
void send_alive_probe(platform::App&);

// Start-up: the watchdog thread that probes a silent page and reloads one that does not answer.
void start_liveness_watchdog(platform::App&);

}
