/*
 * Checks url::UrlPattern against shared conformance data and against hand-written cases. The
 * conformance test keeps only entries whose pattern is a single constructor string. It sorts each
 * one as inside or outside a subset, judged by an independent scanner, and requires outside ones
 * to be refused. For inside ones it compares the per-component pattern text and, where the inputs
 * parse as a URL, the match result. The remaining tests cover refused syntax for both compile and
 * compile_origin, origin grants, escaped hosts and escape_pattern_string.
 */
#include <gtest/gtest.h>

#include "unit/url/conformance_data.h"
#include "url/pattern.h"

namespace {

// Pairs each expected_obj key with the component whose pattern_text is compared; keys absent from
// an entry are skipped.
constexpr std::pair<char const*, url::PatternComponent> COMPONENTS[] = {
    { "protocol", url::PatternComponent::Protocol },
    { "username", url::PatternComponent::Username },
    { "password", url::PatternComponent::Password },
    { "hostname", url::PatternComponent::Hostname },
    { "port", url::PatternComponent::Port },
    { "pathname", url::PatternComponent::Pathname },
    { "search", url::PatternComponent::Search },
    { "hash", url::PatternComponent::Hash },
};

// Whether a constructor string stays within fixed text, "*" and escapes. Written apart from the
// compiler on purpose: named groups (":name"), regular expressions, braces and modifiers are
// outside, and so is a "*" with a modifier after it.
bool uses_only_the_supported_subset(std::string_view pattern)
{
    // Name starts here are ASCII letters, '_', '$' or any byte from 0x80 up, so a ':' before a
    // UTF-8 lead byte counts as a named group.
    auto is_name_start = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // '\0' stands for the end of the text, so a trailing ':' or '*' is treated as plain text.
        char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '\\') {
            // Skips the escaped character, so "\\(" stays fixed text; a trailing lone backslash
            // just ends the loop and is accepted by this scan.
            ++i;
            continue;
        }
        if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+')
            return false;
        if (c == ':' && is_name_start(next))
            return false;
        // A '*' followed by '?', '*' or '+' is a modified wildcard; a '*' before any other
        // character stays inside the subset.
        if (c == '*' && (next == '?' || next == '*' || next == '+'))
            return false;
    }
    return true;
}

// The conformance inputs that can be given as a URL: a URL text, optionally with a base URL text.
std::optional<url::Url> input_url(nlohmann::json const& inputs)
{
    // Returns nullopt for anything but one or two strings, so dictionary inputs are never matched.
    if (!inputs.is_array() || inputs.empty() || !inputs[0].is_string() || inputs.size() > 2)
        return std::nullopt;
    if (inputs.size() == 2) {
        if (!inputs[1].is_string())
            return std::nullopt;
        // The base must parse on its own; a failing base yields no input at all rather than a
        // parse of the relative text alone.
        auto base = url::parse(inputs[1].get<std::string>());
        if (!base)
            return std::nullopt;
        return url::parse(inputs[0].get<std::string>(), &*base);
    }
    return url::parse(inputs[0].get<std::string>());
}

TEST(UrlPattern, passes_the_conformance_cases_of_the_supported_subset)
{
    auto data = conformance::load("urlpatterntestdata.json");
    ASSERT_TRUE(data.has_value()) << conformance::missing_note("urlpatterntestdata.json");
    std::size_t inside = 0;
    std::size_t outside = 0;
    std::size_t matched_inputs = 0;
    for (auto const& entry : data->json) {
        auto const& arguments = entry["pattern"];
        // Only a lone constructor string can be given to this compiler; init dictionaries, base
        // URLs and options are not part of it.
        if (!arguments.is_array() || arguments.size() != 1 || !arguments[0].is_string())
            continue;
        auto text = arguments[0].get<std::string>();
        SCOPED_TRACE(text);
        auto compiled = url::UrlPattern::compile(text);
        // Compares the JSON value with the string "error"; any other value, such as an object,
        // means a successful construction is expected.
        bool expected_error = entry["expected_obj"] == "error";
        if (!uses_only_the_supported_subset(text)) {
            ++outside;
            // Refusal is checked before the expected error, so an outside pattern counts toward
            // outside even when the data also expects an error.
            EXPECT_TRUE(compiled.is_error()) << "a pattern outside the subset must be refused";
            continue;
        }
        ++inside;
        if (expected_error) {
            EXPECT_TRUE(compiled.is_error());
            continue;
        }
        // ASSERT stops the whole test at the first inside pattern that fails to compile, since
        // every entry runs in this one test body.
        ASSERT_TRUE(compiled.is_ok()) << compiled.error();
        for (auto const& [key, component] : COMPONENTS) {
            if (entry["expected_obj"].contains(key)) {
                EXPECT_EQ(compiled->pattern_text(component), entry["expected_obj"][key].get<std::string>()) << key;
            }
        }
        auto input = input_url(entry["inputs"]);
        // Entries that expect an error from matching are skipped; below, a null expected_match
        // means no match and any other value means a match.
        if (!input || entry["expected_match"] == "error")
            continue;
        ++matched_inputs;
        EXPECT_EQ(compiled->matches(*input), !entry["expected_match"].is_null()) << input->serialize();
    }
    // Lower bounds keep the filters from skipping nearly every entry and letting the test pass on
    // almost nothing.
    EXPECT_GT(inside, 20u);
    EXPECT_GT(outside, 15u);
    EXPECT_GT(matched_inputs, 15u);
    std::printf("note: %zu constructor strings inside the subset, %zu outside and refused, %zu inputs matched; "
                "%zu lone UTF-16 surrogate escapes read as U+FFFD\n",
        inside, outside, matched_inputs, data->replaced_surrogates);
}

TEST(UrlPattern, refuses_syntax_beyond_fixed_text_and_wildcards)
{
    // Each entry must be refused by both compile and compile_origin: named groups, regex groups,
    // braces, modifiers, "*?" and "**", a bracketed IPv6 host, a relative pattern, a space in the
    // host, a port above 65535 and a trailing lone backslash.
    constexpr std::string_view refused[] = {
        "https://:host.example/",
        "https://example.com/:id",
        "https://example.com/(\\d+)",
        "https://{www.}?example.com/",
        "https://example.com/a+",
        "https://example.com/*?",
        "https://example.com/**",
        "https://[::1]/",
        "/relative/*",
        "https://exa mple.com/",
        "https://example.com:99999/",
        "https://example.com/x\\",
    };
    for (auto text : refused) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(url::UrlPattern::compile(text).is_error());
        EXPECT_TRUE(url::UrlPattern::compile_origin(text).is_error());
    }
}

// A parse failure marks the test failed through EXPECT but returns a default Url, so the remaining
// checks still run.
url::Url parsed(std::string_view text)
{
    auto result = url::parse(text);
    EXPECT_TRUE(result.has_value()) << text;
    return result.value_or(url::Url {});
}

TEST(UrlPattern, grant_origins_match_every_page_of_exactly_that_origin)
{
    struct Case {
        std::string_view grant;
        std::string_view page;
        bool admitted;
    };
    Case const cases[] = {
        { "https://tenru.chat", "https://tenru.chat/app?x=1#top", true },
        { "https://tenru.chat", "https://tenru.chat:443/", true },
        { "https://tenru.chat", "https://user:pw@tenru.chat/", true },
        { "https://tenru.chat", "https://tenru.chat:8443/app", false },
        { "https://tenru.chat", "http://tenru.chat/app", false },
        { "https://tenru.chat", "https://www.tenru.chat/app", false },
        { "https://tenru.chat", "https://tenru.chat.evil.example/", false },
        { "https://www.tenru.chat", "https://www.tenru.chat/", true },
        { "http://127.0.0.1:8899", "http://127.0.0.1:8899/any/path?q", true },
        { "http://127.0.0.1:8899", "https://127.0.0.1:8899/", false },
        { "http://127.0.0.1:8899", "http://localhost:8899/", false },
        { "http://127.0.0.1:8899", "http://127.0.0.1/", false },
        { "https://chat.example:8443/*", "https://chat.example:8443/app", true },
        { "https://chat.example:8443/*", "https://chat.example/app", false },
        { "https://chat.example:443", "https://chat.example/app", true },
        { "https://chat.example/", "https://chat.example/deep/page", true },
        { "https://chat.example/app/*", "https://chat.example/app/x", true },
        { "https://chat.example/app/*", "https://chat.example/other", false },
        { "https://chat.example?", "https://chat.example/?q", true },
        { "HTTPS://CHAT.Example", "https://chat.example/", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.grant) + " / " + std::string(c.page));
        auto pattern = url::UrlPattern::compile_origin(c.grant);
        ASSERT_TRUE(pattern.is_ok()) << pattern.error();
        EXPECT_EQ(pattern->matches(parsed(c.page)), c.admitted);
    }
}

TEST(UrlPattern, escaped_hosts_make_patterns_that_match_only_their_origin)
{
    struct Case {
        std::string_view origin;
        std::string_view other; // a URL of a different origin that a loose pattern would let through
    };
    Case const cases[] = {
        { "http://[::1]:8443/", "http://[::2]:8443/" },
        { "https://[2001:db8::1]/", "https://[2001:db8::1]:444/" },
        // Characters that a domain may hold but pattern syntax reserves.
        { "https://a*b.example/", "https://aXXb.example/" },
        { "https://a+b.example/", "https://aab.example/" },
        { "https://(a){b}.example/", "https://a.example/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.origin);
        auto origin = parsed(c.origin);
        // Escaping the host makes '*', '+', ':' and braces literal text; for "[::1]" the colons
        // are escaped while the brackets pass through unchanged.
        std::string text = origin.scheme + "://" + url::escape_pattern_string(origin.host_text());
        if (origin.port)
            text += ":" + std::to_string(*origin.port);
        for (auto const& grant : { text, text + "/*" }) {
            auto pattern = url::UrlPattern::compile_origin(grant);
            ASSERT_TRUE(pattern.is_ok()) << grant << ": " << pattern.error();
            // c.origin ends in '/', so appending "page?q#f" gives a full page URL on the same
            // origin.
            EXPECT_TRUE(pattern->matches(parsed(std::string(c.origin) + "page?q#f"))) << grant;
            EXPECT_FALSE(pattern->matches(parsed(c.other))) << grant;
        }
    }
}

TEST(EscapePatternString, escapes_each_reserved_character)
{
    // Each reserved character gets one backslash, the backslash itself included, while '.', '[',
    // ']' and '/' pass through unchanged.
    EXPECT_EQ(url::escape_pattern_string("a+*?:{}()\\b.[]/"), "a\\+\\*\\?\\:\\{\\}\\(\\)\\\\b.[]/");
}

}
