/*
 * Sorts addresses by scheme and asks a navigation handler about an address once it parses. The
 * scheme is the text before the first colon and is compared ignoring ASCII case, so "HTTPS:x"
 * matches "https".
 */
#include "platform/gtk/navigation_rules.h"

#include <array>

#include "url/url.h"

namespace platform::gtk {

namespace {

std::string_view scheme_of(std::string_view uri)
{
    // "mailto:a@b" yields "mailto"; without a colon the scheme is empty and matches no list.
    auto colon = uri.find(':');
    if (colon == std::string_view::npos)
        return {};
    return uri.substr(0, colon);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

template<std::size_t N>
bool scheme_is_one_of(std::string_view uri, std::array<std::string_view, N> const& schemes)
{
    auto scheme = scheme_of(uri);
    for (auto candidate : schemes) {
        if (equals_ignoring_ascii_case(scheme, candidate))
            return true;
    }
    return false;
}

}

bool allows_navigation(NavigationHandler const& handler, std::string const& uri)
{
    // An address that does not parse is refused without the handler being called.
    auto parsed = url::parse(uri);
    return parsed.has_value() && handler(*parsed);
}

bool opens_outside(std::string_view uri)
{
    static constexpr std::array<std::string_view, 4> schemes { "http", "https", "mailto", "tel" };
    return scheme_is_one_of(uri, schemes);
}

bool is_loaded_in_web_view(std::string_view uri)
{
    static constexpr std::array<std::string_view, 8> schemes { "http", "https", "tenru", "about", "data", "blob", "file", "javascript" };
    return scheme_is_one_of(uri, schemes);
}

}
