#include <compare>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "update/semver.h"

namespace {

using update::SemanticVersion;

TEST(SemanticVersion, reads_valid_versions)
{
    struct Case {
        std::string_view text;
        SemanticVersion expected;
    };
    Case const cases[] = {
        { "0.1.8", { 0, 1, 8, {}, {} } },
        { "1.0.0-alpha.1", { 1, 0, 0, { "alpha", "1" }, {} } },
        { "1.0.0-x-y-z.--", { 1, 0, 0, { "x-y-z", "--" }, {} } },
        { "1.0.0-0A.is.legal", { 1, 0, 0, { "0A", "is", "legal" }, {} } },
        // Build identifiers may have leading zeros; pre-release numbers may not.
        { "1.0.0+001", { 1, 0, 0, {}, { "001" } } },
        { "1.2.3-rc.1+build-5.sha", { 1, 2, 3, { "rc", "1" }, { "build-5", "sha" } } },
        { "18446744073709551615.0.0", { 18446744073709551615u, 0, 0, {}, {} } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = update::parse_semantic_version(c.text);
        ASSERT_TRUE(version.is_ok()) << version.error();
        EXPECT_EQ(*version, c.expected);
    }
}

TEST(SemanticVersion, refuses_texts_that_are_not_versions)
{
    for (auto text : { "", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3", "1.2.3 ",
             "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a$", "1.2.3+a+b", "1..3", "1.2.-3",
             "18446744073709551616.0.0" }) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(update::parse_semantic_version(text).is_error());
    }
}

TEST(UpdaterVersions, precedence_orders_releases_and_pre_releases)
{
    auto version = [](char const* text) {
        auto parsed = update::parse_semantic_version(text);
        EXPECT_TRUE(parsed.is_ok()) << text;
        return parsed.is_ok() ? *parsed : update::SemanticVersion {};
    };
    // Each version is lower than the next one.
    char const* const ascending[] = {
        "0.1.7", "0.1.8-alpha", "0.1.8-alpha.1", "0.1.8-alpha.beta", "0.1.8-beta", "0.1.8-beta.2", "0.1.8-beta.11",
        "0.1.8-rc.1", "0.1.8", "0.1.9", "0.1.10", "0.2.0", "1.0.0-0", "1.0.0-9", "1.0.0-10", "1.0.0-A", "1.0.0-a",
        "1.0.0", "1.0.1", "1.1.0", "2.0.0", "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_EQ(update::compare_semantic_versions(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less);
        EXPECT_EQ(update::compare_semantic_versions(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater);
    }
    // Build metadata takes no part in the order.
    EXPECT_EQ(update::compare_semantic_versions(version("0.1.8+b.2"), version("0.1.8")), std::strong_ordering::equal);
    EXPECT_EQ(update::compare_semantic_versions(version("0.1.8-rc.1+x"), version("0.1.8-rc.1+y")), std::strong_ordering::equal);
}

}
