#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/assets.h"
#include "platform/app.h"
#include "url/url.h"

namespace shell {

// The embedded assets are served under the context's internal scheme and origin.
using context::INTERNAL_SCHEME;
inline constexpr std::string_view INTERNAL_HOST = "tenru.localhost";
inline constexpr std::string_view START_PAGE_URL = "tenru://localhost/index.html";
static_assert(START_PAGE_URL.starts_with(context::INTERNAL_ORIGIN));

struct NavigationHandler {
    platform::App* app { nullptr };
    std::optional<std::string> dev_host;
    std::optional<std::uint16_t> dev_port;
};

// Scheme, host and port-or-default are equal.
using url::same_origin;
[[nodiscard]] bool is_google_sign_in_host(std::string_view host);
// One of the cloud web application's hosts, byte for byte.
[[nodiscard]] bool is_cloud_host(std::string_view host);
[[nodiscard]] bool is_allowed_url(platform::App&, url::Url const&);
// The policy's verdict: whether the main web view may move to the address. No effects.
[[nodiscard]] bool is_navigation_allowed(NavigationHandler const&, url::Url const&);
// Asked before the main web view moves; a refused address goes to the opener.
[[nodiscard]] bool handle_navigation(NavigationHandler const&, url::Url const&);

}
