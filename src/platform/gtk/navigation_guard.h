#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace platform::gtk {

// WebKitGTK does not say whether a navigation request is for the top frame, so the top-level policy
// is asked when the main frame's load starts and at each redirect, and once more, as the binding
// answer, when the main resource's response arrives, before anything of the new page is committed.
// The guard makes sure one address is asked about only once per load, so a refused address reaches
// the opener once.
class NavigationGuard {
public:
    // True when the load may go on.
    [[nodiscard]] bool ask(NavigationHandler const&, std::string const& uri);
    // A new top-level load begins: earlier answers no longer count.
    void forget() { m_asked.reset(); }

private:
    struct Asked {
        std::string uri;
        bool allowed { false };
    };
    std::optional<Asked> m_asked;
};

// Addresses that a request for a new window or tab hands to the desktop: http, https, mailto, tel.
[[nodiscard]] bool opens_outside(std::string_view uri);

// Schemes that the web view loads itself; a navigation to any other scheme never reaches a load or a
// response, so the policy is asked about it up front.
[[nodiscard]] bool is_loaded_in_web_view(std::string_view uri);

}
