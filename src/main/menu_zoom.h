#pragma once

#include "base/result.h"
#include "platform/app.h"

namespace shell {

// The application menu's handler; acts on the View items by id.
void handle_menu_event(platform::App&, platform::MenuEvent const&);

// Start-up: reads the saved zoom factor back, registers ZoomLevel and applies it to the main window.
void restore_zoom(platform::App&, platform::Window& main_window);

// Start-up: adds the View items to the application menu and makes it the menu of every window.
[[nodiscard]] base::Status<std::string> install_view_menu(platform::App&);

}
