#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/assets.h"
#include "context/navigation_rule.h"
#include "platform/app.h"
#include "url/url.h"

namespace shell {

// The embedded assets are served under the context's internal scheme and origin, and nowhere else.
using context::INTERNAL_SCHEME;
inline constexpr std::string_view START_PAGE_URL = "tenru://localhost/index.html";
static_assert(START_PAGE_URL.starts_with(context::INTERNAL_ORIGIN));

struct NavigationHandler {
    platform::App* app { nullptr };
    std::optional<std::string> dev_host;
    std::optional<std::uint16_t> dev_port;
};

// Scheme, host and port-or-default are equal.
using url::same_origin;
using context::is_cloud_host;
using context::is_google_sign_in_host;
[[nodiscard]] bool is_allowed_url(platform::App&, url::Url const&);
// The address rule's inputs as they are now: the chosen server's origin, copied under its lock, and the
// development host and port.
[[nodiscard]] context::NavigationInputs navigation_inputs(NavigationHandler const&);
// The main web view's navigation policy: the address rule's verdict with the inputs of now. It only
// judges; the platform carries the verdict out.
[[nodiscard]] context::NavigationVerdict navigation_verdict(NavigationHandler const&, url::Url const&);

}
