#include <gtest/gtest.h>

#include "unit/url/conformance_data.h"
#include "url/url.h"

namespace {

struct Getter {
    char const* key;
    std::string (*read)(url::Url const&);
};

constexpr Getter GETTERS[] = {
    { "href", [](url::Url const& u) { return u.serialize(); } },
    { "protocol", [](url::Url const& u) { return u.protocol(); } },
    { "username", [](url::Url const& u) { return u.username; } },
    { "password", [](url::Url const& u) { return u.password; } },
    { "host", [](url::Url const& u) { return u.host_and_port(); } },
    { "hostname", [](url::Url const& u) { return u.host_text(); } },
    { "port", [](url::Url const& u) { return u.port_text(); } },
    { "pathname", [](url::Url const& u) { return u.pathname(); } },
    { "search", [](url::Url const& u) { return u.search(); } },
    { "hash", [](url::Url const& u) { return u.hash(); } },
    { "origin", [](url::Url const& u) { return u.serialize_origin(); } },
};

void expect_getters(url::Url const& parsed, nlohmann::json const& expected)
{
    for (auto const& getter : GETTERS) {
        if (!expected.contains(getter.key))
            continue;
        EXPECT_EQ(getter.read(parsed), conformance::text_of(expected, getter.key)) << getter.key;
    }
}

TEST(BasicUrlParse, passes_every_conformance_case)
{
    auto data = conformance::load("urltestdata.json");
    ASSERT_TRUE(data.has_value()) << conformance::missing_note("urltestdata.json");
    std::size_t cases = 0;
    for (auto const& entry : data->json) {
        if (!entry.is_object())
            continue;
        ++cases;
        auto input = conformance::text_of(entry, "input");
        SCOPED_TRACE("input: " + input + "  base: " + (entry["base"].is_string() ? entry["base"].get<std::string>() : "null"));
        std::optional<url::Url> base;
        if (entry["base"].is_string()) {
            base = url::parse(entry["base"].get<std::string>());
            ASSERT_TRUE(base.has_value()) << "base does not parse";
        }
        auto parsed = url::basic_url_parse(input, base ? &*base : nullptr);
        if (entry.value("failure", false)) {
            EXPECT_TRUE(parsed.is_error()) << "parsed as " << parsed->serialize();
            continue;
        }
        ASSERT_TRUE(parsed.is_ok()) << url::to_text(parsed.error());
        expect_getters(*parsed, entry);
        // The serialisation reads back as itself.
        auto again = url::parse(parsed->serialize());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->serialize(), parsed->serialize());
    }
    EXPECT_GT(cases, 800u);
}

TEST(UrlSetPort, passes_every_conformance_case_of_the_port_setter)
{
    auto data = conformance::load("setters_tests.json");
    ASSERT_TRUE(data.has_value()) << conformance::missing_note("setters_tests.json");
    for (auto const& entry : data->json["port"]) {
        auto href = conformance::text_of(entry, "href");
        auto new_value = conformance::text_of(entry, "new_value");
        SCOPED_TRACE(href + " <- \"" + new_value + "\"");
        auto parsed = url::parse(href);
        ASSERT_TRUE(parsed.has_value());
        (void)parsed->set_port(new_value); // a refused value shows as unchanged getters
        expect_getters(*parsed, entry["expected"]);
    }
}

struct Case {
    std::string_view input;
    std::string_view href; // empty: parsing fails
    std::string_view scheme;
    std::optional<std::string_view> host;
    std::optional<std::uint16_t> port_or_default;
};

TEST(BasicUrlParse, reads_the_addresses_people_type)
{
    Case const cases[] = {
        // A bare host and port reads as the scheme "localhost" with an opaque path and no host.
        { "localhost:5173", "localhost:5173", "localhost", std::nullopt, std::nullopt },
        { "https://192.168.0.10", "https://192.168.0.10/", "https", "192.168.0.10", 443 },
        { "HTTPS://Tenru.CHAT/App", "https://tenru.chat/App", "https", "tenru.chat", 443 },
        { "https://tenru.chat:443/", "https://tenru.chat/", "https", "tenru.chat", 443 },
        { "http://tenru.chat:443/", "http://tenru.chat:443/", "http", "tenru.chat", 443 },
        { "http://tenru.chat:80", "http://tenru.chat/", "http", "tenru.chat", 80 },
        { "ftp://files.example:21/x", "ftp://files.example/x", "ftp", "files.example", 21 },
        { "wss://chat.example", "wss://chat.example/", "wss", "chat.example", 443 },
        { "custom://host:99/", "custom://host:99/", "custom", "host", 99 },
        { "custom://host/", "custom://host/", "custom", "host", std::nullopt },
        { "mailto:someone@example.com", "mailto:someone@example.com", "mailto", std::nullopt, std::nullopt },
        { "http://[::1]:8443/", "http://[::1]:8443/", "http", "[::1]", 8443 },
        { "http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", 80 },
        { "  https://example.com/\t\n ", "https://example.com/", "https", "example.com", 443 },
        { "https://", "", "", std::nullopt, std::nullopt },
        { "https://example.com:65536/", "", "", std::nullopt, std::nullopt },
        { "example.com", "", "", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto parsed = url::parse(c.input);
        if (c.href.empty()) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->serialize(), c.href);
        EXPECT_EQ(parsed->scheme, c.scheme);
        EXPECT_EQ(parsed->host, c.host ? std::optional<std::string>(std::string(*c.host)) : std::nullopt);
        EXPECT_EQ(parsed->port_or_default(), c.port_or_default);
    }
}

TEST(BasicUrlParse, joins_the_entry_path_to_an_origin)
{
    auto origin = url::parse("https://chat.example.com:8443/");
    ASSERT_TRUE(origin.has_value());
    auto entry = url::parse("/app", &*origin);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->serialize(), "https://chat.example.com:8443/app");
}

TEST(BasicUrlParse, describes_each_failure)
{
    struct Failure {
        std::string_view input;
        url::ParseError error;
    };
    Failure const failures[] = {
        { "no scheme", url::ParseError::RelativeUrlWithoutBase },
        { "https://", url::ParseError::MissingHost },
        { "https://exa mple.com/", url::ParseError::InvalidDomainCharacter },
        { "https://1.2.3.256/", url::ParseError::InvalidIpv4Address },
        { "https://[1::2::3]/", url::ParseError::InvalidIpv6Address },
        { "https://example.com:80a/", url::ParseError::InvalidPort },
        { "https://\xF0\x9F\x92\xA9\xE2\x80\x8D.com/", url::ParseError::IdnaError },
        { "foo://exa<mple/", url::ParseError::InvalidHostCharacter },
    };
    for (auto const& f : failures) {
        SCOPED_TRACE(f.input);
        auto parsed = url::basic_url_parse(f.input);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error(), f.error);
        EXPECT_FALSE(url::to_text(parsed.error()).empty());
    }
}

TEST(BasicUrlParse, turns_ill_formed_utf8_into_replacement_characters)
{
    auto parsed = url::parse("https://example.com/\xFF\xC3?\xE2\x82");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->serialize(), "https://example.com/%EF%BF%BD%EF%BF%BD?%EF%BF%BD");
}

}
