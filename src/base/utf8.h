#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checks for texts that come from outside (files, pages, URLs), which may hold any bytes.
namespace base {

// Length of the well-formed UTF-8 sequence at the start of the input, or 0 when it is ill-formed.
// Surrogates and code points above U+10FFFF are ill-formed.
[[nodiscard]] constexpr std::size_t utf8_sequence_length(std::string_view input)
{
    if (input.empty())
        return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (input.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

[[nodiscard]] constexpr bool is_valid_utf8(std::string_view input)
{
    for (std::size_t i = 0; i < input.size();) {
        if (static_cast<unsigned char>(input[i]) < 0x80) {
            ++i;
            continue;
        }
        auto length = utf8_sequence_length(input.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Replaces every ill-formed UTF-8 sequence by U+FFFD, one replacement per maximal ill-formed prefix.
[[nodiscard]] inline std::string replace_invalid_utf8(std::string_view input)
{
    std::string output;
    output.reserve(input.size() + 8);
    for (std::size_t i = 0; i < input.size();) {
        auto length = utf8_sequence_length(input.substr(i));
        if (length == 0) {
            // Skip the lead and the continuation bytes that belong to it.
            output.append("\xEF\xBF\xBD");
            ++i;
            while (i < input.size() && (static_cast<unsigned char>(input[i]) & 0xC0) == 0x80 && utf8_sequence_length(input.substr(i)) == 0)
                ++i;
            continue;
        }
        output.append(input.substr(i, length));
        i += length;
    }
    return output;
}

}
