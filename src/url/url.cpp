/*
 * Turns a parsed Url record back into text and derives the URL API's getters from its fields.
 * serialize writes the scheme, authority, path, query and fragment in that order, while
 * serialize_path and the getters each give a single part. Both set_port overloads apply the same
 * host check. The text overload reads a number and hands it to the optional overload, which also
 * drops a port equal to the scheme's default.
 */
#include <algorithm>
#include <charconv>

#include "url/url.h"

#include "base/ascii.h"

namespace url {

namespace {

void append_port(std::string& output, std::uint16_t port)
{
    // Eight bytes hold the at most five digits of a 16-bit port.
    char buffer[8];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, port);
    output.append(buffer, end);
}

bool cannot_have_username_password_or_port(Url const& url)
{
    return !url.host || url.host->empty() || url.scheme == "file";
}

}

bool Url::is_special() const
{
    // Switching on the length first means each scheme is compared against at most two names; "wss"
    // is only checked against "wss" and "ftp".
    switch (scheme.size()) {
    case 2:
        return scheme == "ws";
    case 3:
        return scheme == "wss" || scheme == "ftp";
    case 4:
        return scheme == "http" || scheme == "file";
    case 5:
        return scheme == "https";
    default:
        return false;
    }
}

std::string Url::serialize_path() const
{
    // An opaque path is the list's single element, written without a leading slash; an empty list
    // gives the empty text.
    if (has_opaque_path)
        return path.empty() ? std::string {} : path.front();
    // Each segment needs its own '/', hence size + 1 per segment; for example, {"a", "b"} gives
    // "/a/b".
    std::size_t length = 0;
    for (auto const& segment : path)
        length += segment.size() + 1;
    std::string output;
    output.reserve(length);
    for (auto const& segment : path) {
        output.push_back('/');
        output.append(segment);
    }
    return output;
}

std::string Url::serialize(ExcludeFragment exclude_fragment) const
{
    std::string output;
    // This is only a capacity guess, and the string grows past it when needed.
    output.reserve(scheme.size() + 3 + username.size() + password.size() + 2 + (host ? host->size() : 0) + 6 + path.size() * 8
        + (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0));
    output.append(scheme);
    output.push_back(':');
    if (host) {
        output.append("//");
        // The '@' appears only when a username or password exists; a lone password "p" is written
        // as ":p@" after the empty username.
        if (!username.empty() || !password.empty()) {
            output.append(username);
            if (!password.empty()) {
                output.push_back(':');
                output.append(password);
            }
            output.push_back('@');
        }
        output.append(*host);
        if (port) {
            output.push_back(':');
            append_port(output, *port);
        }
    }
    // Without a host, a path starting with an empty segment would read back as an authority.
    if (!host && !has_opaque_path && path.size() > 1 && path[0].empty())
        output.append("/.");
    if (has_opaque_path) {
        if (!path.empty())
            output.append(path.front());
    } else {
        for (auto const& segment : path) {
            output.push_back('/');
            output.append(segment);
        }
    }
    if (query) {
        output.push_back('?');
        output.append(*query);
    }
    if (fragment && exclude_fragment == ExcludeFragment::No) {
        output.push_back('#');
        output.append(*fragment);
    }
    return output;
}

std::optional<std::string> Url::last_path_segment() const
{
    if (has_opaque_path || path.empty())
        return std::nullopt;
    return path.back();
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const
{
    if (!host)
        return {};
    std::string output = *host;
    if (port) {
        output.push_back(':');
        append_port(output, *port);
    }
    return output;
}

std::string Url::port_text() const
{
    std::string output;
    if (port)
        append_port(output, *port);
    return output;
}

std::string Url::pathname() const { return serialize_path(); }

std::string Url::search() const
{
    // No query and an empty query both give the empty text, so a bare "?" is never returned.
    if (!query || query->empty())
        return {};
    return "?" + *query;
}

std::string Url::hash() const
{
    if (!fragment || fragment->empty())
        return {};
    return "#" + *fragment;
}

bool Url::set_port(std::string_view text)
{
    if (cannot_have_username_password_or_port(*this))
        return false;
    if (text.empty()) {
        port.reset();
        return true;
    }
    // Tabs and line breaks are dropped before reading; a value made only of them is refused.
    std::string cleaned(text);
    std::erase_if(cleaned, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    // The setter reads the leading digits and ignores whatever follows them.
    std::uint32_t value = 0;
    std::size_t digits = 0;
    // Example: "8080abc" sets 8080, and "70000" fails at its fifth digit, once the value reaches
    // 70000.
    for (char c : cleaned) {
        if (!base::is_ascii_digit(c))
            break;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after every digit keeps the 32-bit accumulator far from overflow.
        if (value > 65535)
            return false;
        ++digits;
    }
    if (digits == 0)
        return false;
    return set_port(std::optional<std::uint16_t> { static_cast<std::uint16_t>(value) });
}

bool Url::set_port(std::optional<std::uint16_t> new_port)
{
    if (cannot_have_username_password_or_port(*this))
        return false;
    // Storing the default as absent keeps the record in the form the header documents, so equality
    // and serialisation don't depend on which way the port was set.
    if (new_port && new_port == default_port(scheme))
        new_port.reset();
    port = new_port;
    return true;
}

}
