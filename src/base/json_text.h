#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"

// Helpers for JSON texts written by script engines, which speak UTF-16.
namespace base {

namespace detail {

// The code unit of the escape "\uXXXX" whose backslash is text[at], if that is one.
[[nodiscard]] inline std::optional<unsigned> read_unicode_escape(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_digit_value(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

}

// A JSON text may hold a lone UTF-16 surrogate as an escape ("\ud800"): a script's JSON writer
// emits one for a string cut in the middle of a surrogate pair. No UTF-8 text can hold it, so a
// strict reader refuses the whole text. Each lone surrogate escape becomes "\uFFFD" here (the
// replacement character, as a UTF-8 decoder would give); pairs and every other byte stay as they are.
// `replaced` counts the escapes that were changed.
[[nodiscard]] inline std::string replace_lone_surrogate_escapes(std::string_view text, std::size_t& replaced)
{
    std::string output;
    output.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_string || c != '\\') {
            if (c == '"')
                in_string = !in_string;
            output.push_back(c);
            continue;
        }
        auto unit = detail::read_unicode_escape(text, i);
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
            // An ordinary escape: the backslash and the escaped character go together.
            output.push_back(c);
            if (i + 1 < text.size())
                output.push_back(text[++i]);
            continue;
        }
        if (*unit <= 0xDBFF) {
            auto next = detail::read_unicode_escape(text, i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                output.append(text.substr(i, 12));
                i += 11;
                continue;
            }
        }
        output.append("\\uFFFD");
        ++replaced;
        i += 5;
    }
    return output;
}

// The same, for a caller that does not count; a text without any "\u" escape is returned as it is.
[[nodiscard]] inline std::string replace_lone_surrogate_escapes(std::string_view text)
{
    if (text.find("\\u") == std::string_view::npos)
        return std::string(text);
    std::size_t replaced = 0;
    return replace_lone_surrogate_escapes(text, replaced);
}

}
