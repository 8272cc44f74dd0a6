#include "main/navigation.h"

#include <algorithm>

#include "context/config.h"
#include "main/states.h"

namespace shell {

bool is_cloud_host(std::string_view host)
{
    auto const& hosts = context::builtin_config().cloud_hosts;
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool is_google_sign_in_host(std::string_view host)
{
    auto const& config = context::builtin_config();
    if (std::find(config.google_sign_in_hosts.begin(), config.google_sign_in_hosts.end(), host) != config.google_sign_in_hosts.end())
        return true;
    // Each suffix begins with ".", so only sub-domains match, never the bare domain.
    for (auto const& suffix : config.google_sign_in_suffixes) {
        if (host.ends_with(suffix))
            return true;
    }
    return false;
}

bool is_allowed_url(platform::App& app, url::Url const& url)
{
    auto const& scheme = url.scheme;
    if (scheme == "blob" || scheme == "data" || scheme == "about" || scheme == INTERNAL_SCHEME)
        return true;
    auto host = url.host_text();
    if (scheme == "http" && host == INTERNAL_HOST)
        return true;
    if (scheme == "https" && is_cloud_host(host))
        return true;
    if (scheme == "https" && is_google_sign_in_host(host))
        return true;
    // The origin is copied out under its lock; the comparison runs unlocked.
    auto server = saved_custom_server(app);
    return server && shell::same_origin(url, *server);
}

bool is_navigation_allowed(NavigationHandler const& handler, url::Url const& url)
{
    VERIFY(handler.app != nullptr);
    if (is_allowed_url(*handler.app, url))
        return true;
    // In development mode every scheme on the development host and port may load.
    return handler.dev_host && url.host == handler.dev_host && url.port_or_default() == handler.dev_port;
}

bool handle_navigation(NavigationHandler const& handler, url::Url const& url)
{
    if (is_navigation_allowed(handler, url))
        return true;
    // The window keeps its page; the system's handler gets the address instead. Its outcome does not matter.
    (void)handler.app->opener().open_url(url.serialize());
    return false;
}

}
