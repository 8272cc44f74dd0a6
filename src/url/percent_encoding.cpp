/*
 * Percent-encodes and decodes byte strings, and checks or repairs UTF-8. Each encode set gets a
 * table built at compile time that marks which of the 256 byte values must become "%XX". The
 * encoders look each byte up in that table and copy runs of untouched bytes in one append.
 * Decoding turns hex escapes back into bytes without checking the result. is_valid_utf8 and
 * replace_invalid_utf8 can then test or mend such bytes, both through the same sequence-length
 * check.
 */
#include "url/percent_encoding.h"

#include <array>

#include "base/json_text.h"

namespace url {

namespace {

using ByteTable = std::array<bool, 256>;

// Every set starts from the bytes below 0x20 and above 0x7E, which covers DEL and every non-ASCII
// byte. The switch then adds that set's own ASCII characters.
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
        case PercentEncodeSet::Component:
            in = in || is(" \"#<>?^`{}/:;=@[\\]|$%&+,");
            break;
        }
        table[static_cast<std::size_t>(byte)] = in;
    }
    return table;
}

// Lookups index this array by the enumerator's numeric value, so the entries must keep the
// enumerators' order.
constexpr std::array<ByteTable, 7> TABLES {
    make_table(PercentEncodeSet::C0Control),
    make_table(PercentEncodeSet::Fragment),
    make_table(PercentEncodeSet::Query),
    make_table(PercentEncodeSet::SpecialQuery),
    make_table(PercentEncodeSet::Path),
    make_table(PercentEncodeSet::Userinfo),
    make_table(PercentEncodeSet::Component),
};

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";


// Length of the well-formed UTF-8 sequence at the start of the input, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view input)
{
    // input[0] is read without a size check, so the input must not be empty; both callers pass a
    // suffix that starts at a valid index.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 fall to the else branch because they could only start overlong two-byte
    // forms; a lead above 0xF4 would encode a value past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowing the second byte's range rejects overlong forms and surrogates: E0 80 80 fails
        // because 0x80 is below 0xA0, and ED A0 80 fails because 0xA0 is above 0x9F.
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

}

int hex_value(char c) { return base::hex_digit_value(c); }

bool is_in_percent_encode_set(unsigned char byte, PercentEncodeSet set)
{
    return TABLES[static_cast<std::size_t>(set)][byte];
}

void append_percent_encoded(std::string& output, unsigned char byte, PercentEncodeSet set)
{
    if (!TABLES[static_cast<std::size_t>(set)][byte]) {
        output.push_back(static_cast<char>(byte));
        return;
    }
    // The high nibble comes first: space (0x20) becomes "%20", and "{" (0x7B) becomes "%7B" in the
    // sets that contain it.
    char encoded[3] = { '%', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF] };
    output.append(encoded, 3);
}

void append_percent_encoded(std::string& output, std::string_view input, PercentEncodeSet set)
{
    auto const& table = TABLES[static_cast<std::size_t>(set)];
    std::size_t start = 0;
    // Traced with the Path set on "a b": at i = 1 it appends "a", then "%20", and sets start to 2;
    // the final append after the loop adds "b".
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
        // Example: "%41b" becomes "Ab", while "%zz" fails the hex check and is copied byte by
        // byte.
        if (input[i] == '%' && i + 2 < input.size()) {
            int high = hex_value(input[i + 1]);
            int low = hex_value(input[i + 2]);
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

bool is_valid_utf8(std::string_view input)
{
    for (std::size_t i = 0; i < input.size();) {
        // ASCII bytes skip the sequence check and advance by one.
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

std::string replace_invalid_utf8(std::string_view input)
{
    std::string output;
    // The extra room covers replacements, which write three bytes in place of one or more input
    // bytes.
    output.reserve(input.size() + 8);
    for (std::size_t i = 0; i < input.size();) {
        auto length = utf8_sequence_length(input.substr(i));
        if (length == 0) {
            // One replacement per maximal ill-formed prefix: skip the lead and its continuation bytes.
            output.append("\xEF\xBF\xBD");
            ++i;
            // Example: E2 82 followed by "A" is ill-formed at the third byte, so E2 and its
            // continuation byte 82 yield one replacement, and "A" is copied on the next pass.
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
