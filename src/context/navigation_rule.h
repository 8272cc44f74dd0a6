#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

// Which addresses the main window may show at its top level. Pure values in and out, so that the shell
// and the web-process extension apply the very same rule.
namespace context {

enum class NavigationVerdict {
    Load,
    Refuse,        // the window keeps its page and nothing else happens
    HandToDesktop, // the window keeps its page and the address goes to the desktop's handler
};

enum class UserGesture {
    No,
    Yes,
};

// Whether an address may go to the desktop's handler for its scheme: web addresses always, mail and
// phone addresses only when a person asked for them. Any other scheme would let content that anyone
// can send start a program of the desktop with arguments of its choosing, so no such address ever
// leaves the program. Every way an address reaches the desktop asks this first.
[[nodiscard]] bool may_hand_to_desktop(url::Url const&, UserGesture);
// The same for an address as the web view or a page writes it; one that does not parse goes nowhere.
[[nodiscard]] bool may_hand_to_desktop(std::string_view uri, UserGesture);

// Where the development URL points: its host text (empty when it has none) and port-or-default.
struct DevelopmentAddress {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(DevelopmentAddress const&) const = default;
};

// Everything the rule reads besides the address and the built-in host lists.
struct NavigationInputs {
    std::optional<url::Url> server;                 // the chosen company server's origin
    std::optional<DevelopmentAddress> development; // present in development mode only
    bool operator==(NavigationInputs const&) const = default;
};

// One of the cloud web application's hosts, byte for byte.
[[nodiscard]] bool is_cloud_host(std::string_view host);
[[nodiscard]] bool is_google_sign_in_host(std::string_view host);

// The verdict for an address at the top level of the main window. A refused address is handed to the
// desktop only when its scheme may go there at all; whoever carries the verdict out still asks
// may_hand_to_desktop with the gesture it knows of.
[[nodiscard]] NavigationVerdict judge_top_level_address(url::Url const&, NavigationInputs const&);
// The same for an address as the web view writes it; one that does not parse is refused.
[[nodiscard]] NavigationVerdict judge_top_level_address(std::string_view uri, NavigationInputs const&);

}
