#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url {

enum class HostSyntax {
    Domain, // special schemes: domains go through domain-to-ASCII, numeric hosts become IPv4
    Opaque, // other schemes: percent-encoded text
};

// Parses a host and gives its serialisation ("example.com", "192.168.0.1", "[::1]", opaque text).
[[nodiscard]] base::Result<std::string, ParseError> parse_host(std::string_view input, HostSyntax);

[[nodiscard]] base::Result<std::string, ParseError> domain_to_ascii(std::string_view domain);

[[nodiscard]] base::Result<std::uint32_t, ParseError> parse_ipv4(std::string_view input);
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
[[nodiscard]] base::Result<Ipv6Address, ParseError> parse_ipv6(std::string_view input);
// Without brackets; the longest run of two or more zero pieces is written "::".
[[nodiscard]] std::string serialize_ipv6(Ipv6Address const&);

[[nodiscard]] bool is_forbidden_host_code_point(unsigned char);
[[nodiscard]] bool is_forbidden_domain_code_point(unsigned char);

}
