#pragma once

#include <string>
#include <string_view>

#include "context/access.h"
#include "context/navigation_rule.h"
#include "platform/window.h"

// The pure rules that the web-view shell applies to its pages: which page is calling, which
// addresses the web view loads itself, and which navigation requests may reach the policy.
namespace platform {

// The page as the access check sees it, from the URL of the document that made the call: local only
// when that document is served from the internal origin.
[[nodiscard]] context::CallingPage calling_page_for(std::string_view document_url);

// Schemes that the web view loads itself; a navigation to any other scheme never reaches a load or a
// response, so the policy is asked about it when the navigation is requested.
[[nodiscard]] bool is_loaded_in_web_view(std::string_view uri);

using context::UserGesture;

enum class NavigationRequestStep {
    Load,      // the web view loads it; a main-frame request is judged in the web process
    AskPolicy, // ask the policy now, which may hand the address to the desktop
    Drop,      // cancel it silently
};

// What becomes of a navigation request of any frame of a web view that has a policy. The request does
// not say which frame it is for, so an address that the web view does not load (mail, phone) reaches
// the policy, and through it the desktop, only when a person asked for it: a frame of another origin
// must not start a program of the desktop on its own. Another program's scheme never reaches it.
[[nodiscard]] NavigationRequestStep step_for_navigation_request(std::string_view uri, UserGesture);

}
