#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace platform::gtk {

// WebKitGTK does not say whether a navigation request is for the top frame, so the top-level policy
// is asked when the main frame's main resource answers, before anything of the new page is
// committed; for addresses the web view does not load itself, when the navigation is requested.
// True when the load may go on; an address our parser cannot read is refused.
[[nodiscard]] bool allows_navigation(NavigationHandler const&, std::string const& uri);

// Addresses that a request for a new window or tab hands to the desktop: http, https, mailto, tel.
[[nodiscard]] bool opens_outside(std::string_view uri);

// Schemes that the web view loads itself; a navigation to any other scheme never reaches a load or a
// response, so the policy is asked about it up front.
[[nodiscard]] bool is_loaded_in_web_view(std::string_view uri);

}
