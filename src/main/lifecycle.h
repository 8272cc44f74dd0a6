#pragma once

#include <string>
#include <vector>

#include "platform/app.h"

namespace shell {

// A second launch was caught: brings the main window forward. Its arguments and folder are ignored.
void focus_main_window(platform::App&, std::vector<std::string> arguments, std::string working_directory);

// A reopen request (the launcher icon clicked) shows and focuses the main window.
void handle_run_event(platform::App&, platform::RunEvent);

// Closing the main window only hides it; focusing it probes an armed page at once.
void handle_window_event(platform::Window&, platform::WindowEvent&);

}
