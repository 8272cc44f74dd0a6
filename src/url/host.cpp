/*
 * Parses and serializes URL hosts: bracketed IPv6 addresses, opaque hosts, and domains, where a
 * domain ending in a number is read as IPv4. parse_host dispatches on the input. Brackets go to
 * parse_ipv6 and serialize_ipv6, and opaque syntax goes to parse_opaque_host. Domains take a fast
 * lower-casing pass through DOMAIN_BYTES, or, for percent signs and non-ASCII, percent decoding
 * and domain_to_ascii. ends_in_a_number then decides whether parse_ipv4 and serialize_ipv4 take
 * over. The only shared state is the ICU converter, made once on first use.
 */
#include "url/host.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <unicode/uidna.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/percent_encoding.h"

namespace url {

namespace {

using base::is_ascii_digit;
using base::is_ascii_hex_digit;
using base::to_ascii_lower;

// A parsed IPv4 part may be far larger than 32 bits; anything above this fails later, so it is
// clamped here rather than allowed to wrap.
constexpr std::uint64_t IPV4_NUMBER_CLAMP = std::uint64_t { 1 } << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    // A "0x" or "0X" prefix selects hex and a leading "0" selects octal. "0x1F" gives 31 and "010"
    // gives 8. "08" fails because 8 is no octal digit, and a lone "0" stays decimal.
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // Reached only for "0x" or "0X", which count as zero.
    if (input.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = -1;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = base::hex_digit_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        if (digit < 0)
            return std::nullopt;
        // Clamping at each step keeps value times 16 far from overflow, while any clamped number
        // stays too large for every IPv4 part.
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), IPV4_NUMBER_CLAMP);
    }
    return value;
}

bool ends_in_a_number(std::string_view input)
{
    if (input.empty())
        return false;
    // One empty label after a final dot does not count.
    if (input.back() == '.')
        input.remove_suffix(1);
    // Every number ends in a hex digit, so most domains are settled by their last byte.
    if (input.empty() || (!is_ascii_hex_digit(input.back()) && input.back() != 'x' && input.back() != 'X'))
        return false;
    // Only the last label is judged. In "foo.0x" it is "0x", a number, so the host goes to
    // parse_ipv4 and fails there. "cafe" ends in a hex digit but is no number, so it stays a
    // domain.
    auto last = input;
    if (auto dot = last.rfind('.'); dot != std::string_view::npos)
        last = last.substr(dot + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

base::Result<std::string, ParseError> parse_opaque_host(std::string_view input)
{
    // Percent signs and bytes from 0x80 up pass this test and are left to the percent encoding
    // that follows.
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return base::err(ParseError::InvalidHostCharacter);
    }
    return percent_encode(input, PercentEncodeSet::C0Control);
}

// For each byte of a plain domain its lower-case form; 0 for a byte that needs the long way
// (percent sign, non-ASCII) or that no domain may hold.
constexpr auto DOMAIN_BYTES = [] {
    // Only printable ASCII from 0x21 to 0x7E gets an entry; controls, space, DEL and every byte
    // from 0x80 keep 0. No entry lowers to 0, so 0 can mark every byte that leaves the fast path.
    std::array<unsigned char, 256> bytes {};
    for (int byte = 0x21; byte < 0x7F; ++byte) {
        switch (byte) {
        case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '%':
            continue;
        default:
            bytes[static_cast<std::size_t>(byte)] = static_cast<unsigned char>(to_ascii_lower(byte));
        }
    }
    return bytes;
}();

UIDNA const* uts46()
{
    // Made once and never changed afterwards: ICU documents the converter as safe to share across threads.
    static UIDNA* const converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        // If opening fails, the converter stays null for the whole run and domain_to_ascii reports
        // IdnaError each time.
        auto* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return converter;
}

}

bool is_forbidden_host_code_point(unsigned char c)
{
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

base::Result<std::string, ParseError> domain_to_ascii(std::string_view domain)
{
    // ASCII input is only lower-cased: labels that look like Punycode are kept as written.
    if (std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string result(domain);
        for (char& c : result)
            c = to_ascii_lower(c);
        return result;
    }
    auto const* converter = uts46();
    if (!converter)
        return base::err(ParseError::IdnaError);
    // ICU takes lengths as int32_t, so longer input cannot be passed on.
    if (domain.size() > 0x7fff'ffff)
        return base::err(ParseError::IdnaError);
    // The hyphen and length rules of DNS do not apply to URL hosts, so those errors are ignored.
    constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;
    // A first guess at the output size. If it is too small, ICU reports the size it needs and the
    // loop retries once with that plus one.
    std::string output(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uidna_nameToASCII_UTF8(converter, domain.data(), static_cast<int32_t>(domain.size()),
            output.data(), static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            output.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            return base::err(ParseError::IdnaError);
        // Any error outside the ignored set rejects the domain even though ICU returned text.
        if ((info.errors & ~IGNORED_ERRORS) != 0)
            return base::err(ParseError::IdnaError);
        output.resize(static_cast<std::size_t>(length));
        // An empty result is refused rather than returned as an empty host.
        if (output.empty())
            return base::err(ParseError::IdnaError);
        return output;
    }
    return base::err(ParseError::IdnaError);
}

base::Result<std::uint32_t, ParseError> parse_ipv4(std::string_view input)
{
    if (!input.empty() && input.back() == '.' && input.size() > 1)
        input.remove_suffix(1);
    std::uint64_t numbers[4] {};
    std::size_t count = 0;
    while (true) {
        auto dot = input.find('.');
        auto part = input.substr(0, dot);
        // Tested before parsing, so a fifth part fails whatever it holds.
        if (count == 4)
            return base::err(ParseError::InvalidIpv4Address);
        auto number = parse_ipv4_number(part);
        if (!number)
            return base::err(ParseError::InvalidIpv4Address);
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        input.remove_prefix(dot + 1);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return base::err(ParseError::InvalidIpv4Address);
    }
    std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t { 1 } << (8 * (5 - count))))
        return base::err(ParseError::InvalidIpv4Address);
    std::uint64_t ipv4 = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address)
{
    std::string output;
    output.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        output.append(std::to_string((address >> shift) & 0xFF));
        if (shift)
            output.push_back('.');
    }
    return output;
}

base::Result<Ipv6Address, ParseError> parse_ipv6(std::string_view input)
{
    auto failure = base::err(ParseError::InvalidIpv6Address);
    Ipv6Address address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // at returns -1 past the end, standing for end of input, so the loops need no separate bounds
    // tests.
    auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

    // A leading colon must begin "::"; it leaves piece 0 as zero and marks the compression point.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return failure;
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8)
            return failure;
        if (at(pointer) == ':') {
            if (compress)
                return failure;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        // At most four hex digits; a fifth is then neither ':', '.' nor the end, and fails below.
        while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<char>(at(pointer)))) {
            value = value * 0x10 + static_cast<std::uint32_t>(base::hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return failure;
            // The digits just read belong to the first IPv4 number, so the pointer goes back to
            // reread them as decimal.
            pointer -= length;
            // The four numbers fill two pieces, so at most six pieces may precede them.
            if (piece_index > 6)
                return failure;
            std::size_t numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return failure;
                }
                if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer))))
                    return failure;
                while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
                    auto number = static_cast<std::uint32_t>(at(pointer) - '0');
                    // A number that starts with 0 may not go on: "01" fails, while "0" alone
                    // passes.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return failure;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return failure;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return failure;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1)
                return failure;
        } else if (at(pointer) != -1) {
            return failure;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // The pieces after the compression point move to the end. "::1" first stores 1 in piece 1, and
    // the swap moves it to piece 7 with zeros before it.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return failure;
    }
    return address;
}

std::string serialize_ipv6(Ipv6Address const& address)
{
    // The first longest run of at least two zero pieces is compressed.
    std::optional<std::size_t> compress;
    // Starting at 1 means only runs of two or more zeros are compressed. The strict comparison
    // keeps the first of two equal runs.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    std::string output;
    output.reserve(39);
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        // Example: 1:0:0:2:0:0:0:3 compresses the run of three, giving "1:0:0:2::3". At index 0
        // both colons are written because no piece precedes them.
        if (compress == i) {
            output.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        char buffer[8];
        // to_chars in base 16 gives lower-case digits without leading zeros, and eight chars hold
        // any 16-bit value.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
        output.append(buffer, end);
        if (i != 7)
            output.push_back(':');
    }
    return output;
}

base::Result<std::string, ParseError> parse_host(std::string_view input, HostSyntax syntax)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return base::err(ParseError::InvalidIpv6Address);
        // The brackets are stripped for parsing and put back around the serialized form, so
        // "[0:0::1]" comes out as "[::1]".
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return base::err(address.error());
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (syntax == HostSyntax::Opaque)
        return parse_opaque_host(input);

    // The common case, a plain ASCII domain, is lower-cased and checked in one pass; only a percent
    // sign or a non-ASCII byte sends it the long way.
    std::string ascii_domain(input.size(), '\0');
    bool plain = true;
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto byte = static_cast<unsigned char>(input[i]);
        auto lowered = DOMAIN_BYTES[byte];
        // The partly filled ascii_domain is replaced on this path; the slow path rebuilds it from
        // the whole input.
        if (lowered == 0) {
            plain = false;
            break;
        }
        ascii_domain[i] = static_cast<char>(lowered);
    }
    if (!plain) {
        // Decoding comes first, so "%41" counts as "A", and a percent-encoded byte above 0x7F
        // sends the domain through UTS #46.
        std::string decoded = percent_decode(input);
        bool ascii = std::all_of(decoded.begin(), decoded.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            ascii_domain = std::move(decoded);
            for (char& c : ascii_domain)
                c = to_ascii_lower(c);
        } else {
            // Invalid UTF-8 is replaced rather than refused here, and domain_to_ascii then judges
            // the result.
            if (!base::is_valid_utf8(decoded))
                decoded = base::replace_invalid_utf8(decoded);
            auto converted = domain_to_ascii(decoded);
            if (!converted)
                return base::err(converted.error());
            ascii_domain = std::move(*converted);
        }
        // The fast path needs no such test, since DOMAIN_BYTES already holds 0 for every forbidden
        // byte.
        for (char c : ascii_domain) {
            if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
                return base::err(ParseError::InvalidDomainCharacter);
        }
    }
    if (ends_in_a_number(ascii_domain)) {
        auto ipv4 = parse_ipv4(ascii_domain);
        if (!ipv4)
            return base::err(ipv4.error());
        return serialize_ipv4(*ipv4);
    }
    return ascii_domain;
}

}
