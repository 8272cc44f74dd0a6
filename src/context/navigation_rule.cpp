#include "context/navigation_rule.h"

#include <algorithm>

#include "context/assets.h"
#include "context/config.h"

namespace context {

namespace {

bool is_admitted(url::Url const& url, NavigationInputs const& inputs)
{
    auto const& scheme = url.scheme;
    // A data document, unlike a blob one, cannot be put at the top level by a frame: WebKit itself
    // keeps frames from moving the top level to one. Pages of the internal scheme are opened by the
    // program alone: the web context lets no page or frame of another scheme navigate to one. The
    // assets are served under that scheme only, so no http host stands for them: every name under
    // "localhost" is a loopback address where any program of this computer may listen.
    if (scheme == "about" || scheme == "data" || scheme == INTERNAL_SCHEME)
        return true;
    auto host = url.host_text();
    if (scheme == "https" && (is_cloud_host(host) || is_google_sign_in_host(host)))
        return true;
    if (inputs.server && url::same_origin(url, *inputs.server))
        return true;
    // In development mode every scheme on the development host and port may load. An address without
    // a host is never on it, even when the development URL has none either.
    auto const& development = inputs.development;
    return development && url.host && *url.host == development->host && url.port_or_default() == development->port;
}

bool is_desktop_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}

bool may_hand_to_desktop(url::Url const& url, UserGesture gesture)
{
    if (url.scheme == "http" || url.scheme == "https")
        return true;
    return is_desktop_scheme(url.scheme) && gesture == UserGesture::Yes;
}

bool may_hand_to_desktop(std::string_view uri, UserGesture gesture)
{
    auto parsed = url::parse(uri);
    return parsed && may_hand_to_desktop(*parsed, gesture);
}

bool is_cloud_host(std::string_view host)
{
    auto const& hosts = builtin_config().cloud_hosts;
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool is_google_sign_in_host(std::string_view host)
{
    auto const& config = builtin_config();
    if (std::find(config.google_sign_in_hosts.begin(), config.google_sign_in_hosts.end(), host) != config.google_sign_in_hosts.end())
        return true;
    // Each suffix begins with ".", so only sub-domains match, never the bare domain.
    for (auto const& suffix : config.google_sign_in_suffixes) {
        if (host.ends_with(suffix))
            return true;
    }
    return false;
}

NavigationVerdict judge_top_level_address(url::Url const& url, NavigationInputs const& inputs)
{
    // A blob document has the origin of the http(s) address in its path, or an opaque one. It is
    // shown only when that address would be; otherwise a frame of a refused origin could put a page
    // of its own at the top. Its address means nothing outside this program, so it is not handed on.
    if (url.scheme == "blob") {
        auto inner = url::parse(url.serialize_path());
        if (inner && (inner->scheme == "http" || inner->scheme == "https") && is_admitted(*inner, inputs))
            return NavigationVerdict::Load;
        return NavigationVerdict::Refuse;
    }
    if (is_admitted(url, inputs))
        return NavigationVerdict::Load;
    return is_desktop_scheme(url.scheme) ? NavigationVerdict::HandToDesktop : NavigationVerdict::Refuse;
}

NavigationVerdict judge_top_level_address(std::string_view uri, NavigationInputs const& inputs)
{
    auto parsed = url::parse(uri);
    if (!parsed)
        return NavigationVerdict::Refuse;
    return judge_top_level_address(*parsed, inputs);
}

}
