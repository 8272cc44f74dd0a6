#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// ASCII character classes and case folding. They look at bytes only, never at the locale, which is
// what protocol texts (schemes, hosts, accelerators, versions) need.
namespace base {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower_alpha(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(int c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of an ASCII hex digit, or -1 for any other character.
[[nodiscard]] constexpr int hex_digit_value(int c)
{
    if (is_ascii_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char to_ascii_lower(int c) { return static_cast<char>(is_ascii_upper_alpha(c) ? c + ('a' - 'A') : c); }

inline std::string to_ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = to_ascii_lower(c);
    return lower;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

}
