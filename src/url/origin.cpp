#include <string>

#include "url/url.h"

namespace url {

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_default() const
{
    if (port)
        return port;
    return default_port(scheme);
}

std::string Url::serialize_origin() const
{
    if (scheme == "blob") {
        // A blob URL carries the origin of the URL in its path, when that is an http(s) URL.
        auto inner = parse(serialize_path());
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->serialize_origin();
        return "null";
    }
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp")
        return "null";
    std::string output = scheme + "://" + host_text();
    if (port)
        output += ":" + std::to_string(*port);
    return output;
}

bool same_origin(Url const& a, Url const& b)
{
    // Comparing the optional hosts also tells a URL without a host from one with an empty host.
    return a.scheme == b.scheme && a.host == b.host && a.port_or_default() == b.port_or_default();
}

}
