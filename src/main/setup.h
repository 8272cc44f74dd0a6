#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "main/names.h"
#include "main/navigation.h"
#include "platform/app.h"
#include "url/url.h"

namespace shell {

inline constexpr std::string_view MAIN_WINDOW_TITLE = "텐루";

// The main web view presents itself as the desktop Safari that the web application supports.
inline constexpr std::string_view USER_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                               "(KHTML, like Gecko) Version/18.5 Safari/605.1.15";
static_assert(USER_AGENT.size() == 117);

inline constexpr platform::Color MAIN_WINDOW_BACKGROUND { 0x1A, 0x1D, 0x21, 0xFF };

// Badge 1, sound 2 and alert 4.
inline constexpr unsigned NOTIFICATION_AUTHORIZATION_OPTIONS = 7;

// The development URL when the variable holds valid UTF-8 that parses as an absolute URL; absent otherwise.
[[nodiscard]] std::optional<url::Url> development_url(platform::App&);

// The main web view's navigation policy: the development URL's host and port become navigable.
[[nodiscard]] NavigationHandler main_navigation_handler(platform::App&, std::optional<url::Url> const& dev_url);

// Every setting of the main window; the first page is the development URL or the start page.
[[nodiscard]] platform::WindowSettings main_window_settings(platform::App&, std::optional<url::Url> const& dev_url);

// Run once by the platform before any other event: opens the main window and starts the shell's helpers.
[[nodiscard]] base::Status<std::string> setup_app(platform::App&);

// The answer to the notification-permission request; there is nothing to do with it.
void on_notification_permission(bool granted, std::optional<std::string> error);

}
