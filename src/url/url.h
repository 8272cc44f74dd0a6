#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace url {

enum class ExcludeFragment {
    No,
    Yes,
};

// A parsed URL record. The fields hold the parser's own (already normalised) forms.
struct Url {
    std::string scheme;                // lower case, without ":"
    std::string username;              // percent-encoded
    std::string password;              // percent-encoded
    std::optional<std::string> host;   // serialised host: lower-case domain, dotted IPv4, "[...]" IPv6, opaque host; absent = no host
    std::optional<std::uint16_t> port; // absent when not written or equal to the scheme's default
    std::vector<std::string> path;     // path segments; an opaque path is the single element of the list
    bool has_opaque_path { false };
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"

    [[nodiscard]] std::string serialize(ExcludeFragment = ExcludeFragment::No) const;

    [[nodiscard]] bool is_special() const;
    // The host text, or the empty text when there is no host.
    [[nodiscard]] std::string host_text() const { return host.value_or(std::string {}); }
    // The explicit port, else 80 for http and ws, 443 for https and wss, 21 for ftp, else none.
    [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
    // The ASCII serialisation of the origin: "scheme://host[:port]", or "null" for an opaque origin.
    [[nodiscard]] std::string serialize_origin() const;
    // The last path segment as written (not decoded); absent when the path is opaque or empty.
    [[nodiscard]] std::optional<std::string> last_path_segment() const;
    // The serialised path ("/a/b", or the opaque path).
    [[nodiscard]] std::string serialize_path() const;

    // The URL API's getters, as the web exposes them.
    [[nodiscard]] std::string protocol() const;   // "https:"
    [[nodiscard]] std::string host_and_port() const; // "host" getter: host[:port]
    [[nodiscard]] std::string port_text() const;
    [[nodiscard]] std::string pathname() const;
    [[nodiscard]] std::string search() const;
    [[nodiscard]] std::string hash() const;

    // The port setter of the URL API: parses the text as the "port" setter does (the leading digits
    // count, the empty text removes the port); returns false and leaves the URL unchanged when this
    // URL cannot have a port (no host, empty host, file scheme) or the text gives no valid port.
    bool set_port(std::string_view text);
    // Sets a port directly; a port equal to the scheme's default is dropped.
    bool set_port(std::optional<std::uint16_t> port);

    bool operator==(Url const&) const = default;
};

enum class ParseError {
    InvalidUrl,
    RelativeUrlWithoutBase,
    MissingHost,
    InvalidHostCharacter,
    InvalidDomainCharacter,
    IdnaError,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidPort,
};

[[nodiscard]] std::string_view to_text(ParseError);

// The basic URL parser, without a state override. Never throws; any input, valid or not, terminates.
[[nodiscard]] base::Result<Url, ParseError> basic_url_parse(std::string_view input, Url const* base = nullptr);

// Convenience: the parsed URL or nothing.
[[nodiscard]] std::optional<Url> parse(std::string_view input, Url const* base = nullptr);

[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// Origins compare scheme, host text and port-or-default.
[[nodiscard]] bool same_origin(Url const& a, Url const& b);

}
