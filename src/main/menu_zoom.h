#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/app.h"
#include "platform/state_file.h"

namespace shell {

// The zoom steps of the main web view, smallest first; index 4 is actual size.
inline constexpr std::array<double, 10> ZOOM_LEVELS { 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0 };
inline constexpr std::size_t ACTUAL_SIZE_INDEX = 4;
// A factor matches a step when it lies strictly closer than this.
inline constexpr double ZOOM_TOLERANCE = 1e-6;

// The shortest decimal text that reads back as the same factor: "1", "0.67", "1.25".
[[nodiscard]] std::string zoom_text(double factor);
// Tells the page the new factor, when it listens for one.
[[nodiscard]] std::string zoom_hook_script(double factor);

// The file "zoom" in the application-data folder; absent when that folder cannot be determined.
[[nodiscard]] std::optional<platform::StateFile> zoom_file(platform::App&);

// Zooms the main web view, tells its page, and keeps the factor in ZoomLevel and the file "zoom".
void apply_zoom(platform::App&, double factor);

// Start-up: reads the saved zoom factor back, registers ZoomLevel and applies it to the main window.
void restore_zoom(platform::App&, platform::Window& main_window);

// A new, empty View submenu ("보기").
[[nodiscard]] platform::Submenu view_submenu_builder(platform::App&);

// Start-up: adds the View items to the application menu and makes it the menu of every window.
[[nodiscard]] base::Status<std::string> install_view_menu(platform::App&);

// The application menu's handler; acts on the View items by id.
void handle_menu_event(platform::App&, platform::MenuEvent const&);

}
