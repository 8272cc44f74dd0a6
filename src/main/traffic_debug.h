#pragma once

#include <memory>

#include "platform/app.h"

namespace shell {

// Starts the window-button diagnostics when asked for by the environment; takes over the window handle.
void start_window_button_diagnostics(platform::App&, std::shared_ptr<platform::Window> main_window);

}
