#include <algorithm>

#include <gtest/gtest.h>

#include "unit/url/conformance_data.h"
#include "url/host.h"
#include "url/url.h"

namespace {

// Cases that the UTS #46 data of the installed ICU (Unicode 15.0) answers differently from the
// newer Unicode version (16.0) that the conformance data was written for. Each is a data gap of the
// library, not a parser rule: the same code path passes the other cases of the file.
constexpr std::string_view IDNA_DATA_VERSION_GAPS[] = {
    // U+180E and U+206B became ignored code points; Unicode 15.0 disallows them.
    "look\xE1\xA0\x8Eout.net",
    "look\xE2\x81\xABout.net",
    // Unicode 16.0 no longer disallows what the older DNS rules excluded: U+04C0, U+2183, and U+36FC,
    // to which U+2F868 maps.
    "\xD3\x80.com",
    "\xF0\xAF\xA1\xA8.com",
    "\xE2\x86\x83.com",
    // U+1E9E now maps to U+00DF (kept, as "xn--zca") instead of "ss".
    "\xE1\xBA\x9E.com",
    "\xE1\xBA\x9E.foo.com",
};

bool is_known_idna_gap(std::string_view input)
{
    return std::find(std::begin(IDNA_DATA_VERSION_GAPS), std::end(IDNA_DATA_VERSION_GAPS), input) != std::end(IDNA_DATA_VERSION_GAPS);
}

TEST(DomainToAscii, passes_every_conformance_case)
{
    auto data = conformance::load("toascii.json");
    ASSERT_TRUE(data.has_value()) << conformance::missing_note("toascii.json");
    std::size_t cases = 0;
    for (auto const& entry : data->json) {
        if (!entry.is_object())
            continue;
        ++cases;
        auto input = conformance::text_of(entry, "input");
        SCOPED_TRACE(input);
        if (is_known_idna_gap(input))
            continue;
        // The host goes through the whole parser, as a page's address would.
        auto parsed = url::parse("https://" + input + "/x");
        if (entry["output"].is_null()) {
            EXPECT_FALSE(parsed.has_value()) << parsed->serialize();
            continue;
        }
        if (!parsed) {
            ADD_FAILURE() << "refused";
            continue;
        }
        EXPECT_EQ(parsed->host_text(), entry["output"].get<std::string>());
        EXPECT_EQ(parsed->pathname(), "/x");
    }
    EXPECT_GT(cases, 80u);
}

TEST(ParseHost, writes_addresses_in_their_canonical_forms)
{
    struct Case {
        std::string_view input;
        url::HostSyntax syntax;
        std::string_view expected; // empty: refused
    };
    Case const cases[] = {
        { "EXAMPLE.com", url::HostSyntax::Domain, "example.com" },
        { "192.168.0.10", url::HostSyntax::Domain, "192.168.0.10" },
        { "0300.0250.0.012", url::HostSyntax::Domain, "192.168.0.10" },
        { "3232235530", url::HostSyntax::Domain, "192.168.0.10" },
        { "4294967296", url::HostSyntax::Domain, "" },
        { "1.2.3.4.5", url::HostSyntax::Domain, "" },
        { "[0:0:0:0:0:0:0:1]", url::HostSyntax::Domain, "[::1]" },
        { "[1:0:0:2:0:0:0:3]", url::HostSyntax::Domain, "[1:0:0:2::3]" },
        { "[1:0:0:2:0:0:3:4]", url::HostSyntax::Domain, "[1::2:0:0:3:4]" },
        { "[::ffff:192.168.0.1]", url::HostSyntax::Domain, "[::ffff:c0a8:1]" },
        { "[::1", url::HostSyntax::Domain, "" },
        { "B\xC3\xBC" "cher.de", url::HostSyntax::Domain, "xn--bcher-kva.de" },
        { "ex%41mple.com", url::HostSyntax::Domain, "example.com" },
        { "ex%25ample", url::HostSyntax::Domain, "" },
        { "Opaque%41\xC3\xA9", url::HostSyntax::Opaque, "Opaque%41%C3%A9" },
        { "a b", url::HostSyntax::Opaque, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto host = url::parse_host(c.input, c.syntax);
        if (c.expected.empty()) {
            EXPECT_TRUE(host.is_error()) << *host;
            continue;
        }
        ASSERT_TRUE(host.is_ok()) << url::to_text(host.error());
        EXPECT_EQ(*host, c.expected);
    }
}

}
