#include "url/percent_encoding.h"

#include <array>

#include "base/ascii.h"

namespace url {

namespace {

using ByteTable = std::array<bool, 256>;

constexpr ByteTable make_table(PercentEncodeSet set)
{
    ByteTable table {};
    for (int byte = 0; byte < 256; ++byte) {
        bool c0_control = byte < 0x20 || byte > 0x7E;
        bool in = c0_control;
        auto is = [&](std::string_view characters) { return characters.find(static_cast<char>(byte)) != std::string_view::npos; };
        switch (set) {
        case PercentEncodeSet::C0Control:
            break;
        case PercentEncodeSet::Fragment:
            in = in || is(" \"<>`");
            break;
        case PercentEncodeSet::Query:
            in = in || is(" \"#<>");
            break;
        case PercentEncodeSet::SpecialQuery:
            in = in || is(" \"#<>'");
            break;
        case PercentEncodeSet::Path:
            in = in || is(" \"#<>?^`{}");
            break;
        case PercentEncodeSet::Userinfo:
            in = in || is(" \"#<>?^`{}/:;=@[\\]|");
            break;
        }
        table[static_cast<std::size_t>(byte)] = in;
    }
    return table;
}

constexpr std::array<ByteTable, 6> TABLES {
    make_table(PercentEncodeSet::C0Control),
    make_table(PercentEncodeSet::Fragment),
    make_table(PercentEncodeSet::Query),
    make_table(PercentEncodeSet::SpecialQuery),
    make_table(PercentEncodeSet::Path),
    make_table(PercentEncodeSet::Userinfo),
};

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

}

void append_percent_encoded(std::string& output, unsigned char byte, PercentEncodeSet set)
{
    if (!TABLES[static_cast<std::size_t>(set)][byte]) {
        output.push_back(static_cast<char>(byte));
        return;
    }
    char encoded[3] = { '%', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF] };
    output.append(encoded, 3);
}

void append_percent_encoded(std::string& output, std::string_view input, PercentEncodeSet set)
{
    auto const& table = TABLES[static_cast<std::size_t>(set)];
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        if (!table[byte])
            continue;
        output.append(input.substr(start, i - start));
        char encoded[3] = { '%', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF] };
        output.append(encoded, 3);
        start = i + 1;
    }
    output.append(input.substr(start));
}

std::string percent_encode(std::string_view input, PercentEncodeSet set)
{
    std::string output;
    output.reserve(input.size());
    append_percent_encoded(output, input, set);
    return output;
}

std::string percent_decode(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size()) {
            int high = base::hex_digit_value(input[i + 1]);
            int low = base::hex_digit_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                output.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        output.push_back(input[i]);
    }
    return output;
}

}
