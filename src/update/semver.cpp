/*
 * Parses semantic-version text and orders two versions by precedence. parse_semantic_version
 * splits off build metadata and then the pre-release. It reads the three numbers with parse_number
 * and the dotted parts with parse_identifiers, stopping at the first error.
 * compare_semantic_versions compares the numbers, then the pre-release identifiers one by one
 * through compare_identifiers; build metadata is parsed but never compared.
 */
#include "update/semver.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "base/ascii.h"

namespace update {

namespace {

bool is_identifier_character(char c)
{
    return base::is_ascii_alphanumeric(c) || c == '-';
}

bool is_numeric(std::string_view text)
{
    // Empty text is not numeric, so an empty number such as the middle one of "1..3" fails here.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return base::is_ascii_digit(c); });
}

base::Result<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view what)
{
    if (!is_numeric(text))
        return base::err(std::string(what) + " is not a number: \"" + std::string(text) + "\"");
    // A lone "0" passes; "01" fails.
    if (text.size() > 1 && text.front() == '0')
        return base::err(std::string(what) + " has a leading zero: \"" + std::string(text) + "\"");
    std::uint64_t value = 0;
    for (char c : text) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so nothing wraps. "18446744073709551615", the largest 64-bit
        // value, parses; "18446744073709551616" is refused as too large.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return base::err(std::string(what) + " is too large: \"" + std::string(text) + "\"");
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers carry no leading zero,
// while build identifiers may.
base::Result<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, std::string_view what,
    bool numeric_without_leading_zero)
{
    std::vector<std::string> identifiers;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        // With no further dot, substr with npos takes the rest of the text as the last identifier.
        std::string_view identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Catches "rc..1", a trailing dot as in "rc.", and an empty text after "-" or "+".
        if (identifier.empty())
            return base::err("empty " + std::string(what) + " identifier");
        if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_character))
            return base::err("invalid character in " + std::string(what) + " identifier \"" + std::string(identifier) + "\"");
        if (numeric_without_leading_zero && is_numeric(identifier) && identifier.size() > 1 && identifier.front() == '0')
            return base::err(std::string(what) + " identifier has a leading zero: \"" + std::string(identifier) + "\"");
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos)
            return identifiers;
        start = dot + 1;
    }
}

}

base::Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text)
{
    std::string_view rest = text;
    std::string_view build_text, pre_release_text;
    bool has_build = false, has_pre_release = false;
    // Build metadata follows the first "+"; the pre-release is the part between the first "-" and it.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        // Splitting at "+" first keeps a hyphen inside build metadata from starting a pre-release.
        // In "1.0.0+build-5" the build is "build-5" and there is no pre-release.
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    // Only the first hyphen splits; later ones stay in the pre-release, so "1.0.0-rc-1" gives the
    // single identifier "rc-1".
    if (auto minus = rest.find('-'); minus != std::string_view::npos) {
        pre_release_text = rest.substr(minus + 1);
        rest = rest.substr(0, minus);
        has_pre_release = true;
    }

    auto first_dot = rest.find('.');
    auto second_dot = first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || rest.find('.', second_dot + 1) != std::string_view::npos)
        return base::err("expected MAJOR.MINOR.PATCH in \"" + std::string(text) + "\"");

    SemanticVersion version;
    version.major = TRY(parse_number(rest.substr(0, first_dot), "major version"));
    version.minor = TRY(parse_number(rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor version"));
    version.patch = TRY(parse_number(rest.substr(second_dot + 1), "patch version"));
    if (has_pre_release)
        version.pre_release = TRY(parse_identifiers(pre_release_text, "pre-release", true));
    if (has_build)
        version.build = TRY(parse_identifiers(build_text, "build metadata", false));
    return version;
}

namespace {

// Numeric identifiers carry no leading zero, so the longer one is the larger; numeric ones come before
// alphanumeric ones, which compare by their ASCII bytes.
std::strong_ordering compare_identifiers(std::string const& left, std::string const& right)
{
    bool left_numeric = is_numeric(left);
    bool right_numeric = is_numeric(right);
    if (left_numeric && right_numeric) {
        // Example: "10" against "9" is greater by length alone. Equal lengths compare digit by
        // digit, which then matches numeric order.
        if (left.size() != right.size())
            return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric)
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}

std::strong_ordering compare_semantic_versions(SemanticVersion const& left, SemanticVersion const& right)
{
    if (auto order = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch); order != 0)
        return order;
    // Bool order makes the side without a pre-release the greater: 1.0.0 beats 1.0.0-alpha. Two
    // releases with equal numbers compare equal.
    if (left.pre_release.empty() || right.pre_release.empty())
        return left.pre_release.empty() <=> right.pre_release.empty();
    auto common = std::min(left.pre_release.size(), right.pre_release.size());
    for (size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifiers(left.pre_release[i], right.pre_release[i]); order != 0)
            return order;
    }
    // When all shared identifiers are equal, the longer list wins, so 1.0.0-alpha.1 beats
    // 1.0.0-alpha.
    return left.pre_release.size() <=> right.pre_release.size();
}

}
