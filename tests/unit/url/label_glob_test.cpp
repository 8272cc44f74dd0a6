#include <gtest/gtest.h>

#include "url/label_glob.h"

namespace {

TEST(LabelGlob, matches_labels_case_sensitively)
{
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    Case const cases[] = {
        { "main", "main", true },
        { "main", "Main", false },
        { "main", "main2", false },
        { "preview", "preview", true },
        { "preview-*", "preview-1", true },
        { "preview-*", "preview-", true },
        { "preview-*", "Preview-1", false },
        { "win?", "win1", true },
        { "win[0-9]", "winx", false },
        { "*", "", true },
        { "", "", true },
        { "", "main", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.label));
        auto glob = url::LabelGlob::compile(c.pattern);
        ASSERT_TRUE(glob.is_ok());
        EXPECT_EQ(glob->matches(c.label), c.matches);
        EXPECT_EQ(glob->text(), c.pattern);
    }
}

TEST(LabelGlob, refuses_a_pattern_with_a_nul)
{
    EXPECT_TRUE(url::LabelGlob::compile(std::string_view("ma\0in", 5)).is_error());
    auto glob = url::LabelGlob::compile("ma*");
    ASSERT_TRUE(glob.is_ok());
    EXPECT_FALSE(glob->matches(std::string_view("ma\0in", 5)));
}

}
