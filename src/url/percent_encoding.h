#pragma once

#include <string>
#include <string_view>

namespace url {

// The byte sets that the parser percent-encodes, each a superset of the one before it
// (the query sets branch off beside the fragment set).
enum class PercentEncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
};

// Appends the UTF-8 bytes of the input, writing each byte of the set as "%XX" (upper-case hex).
// Bytes from 0x80 up are in every set, so byte-wise encoding equals encoding per code point.
void append_percent_encoded(std::string& output, std::string_view input, PercentEncodeSet);
void append_percent_encoded(std::string& output, unsigned char byte, PercentEncodeSet);
[[nodiscard]] std::string percent_encode(std::string_view input, PercentEncodeSet);

// Turns every "%XX" with two hex digits into its byte; anything else is copied as it is.
[[nodiscard]] std::string percent_decode(std::string_view input);


}
