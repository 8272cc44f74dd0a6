#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "platform/page_request.h"

namespace {

using nlohmann::json;

TEST(CallArguments, read_lone_surrogates_as_the_replacement_character)
{
    struct Case {
        std::string_view arguments;
        std::string_view title;
    };
    Case const cases[] {
        // A title cut in the middle of an emoji, at its end and at its start.
        { R"({"title":"cut \ud83d","body":""})", "cut \xEF\xBF\xBD" },
        { R"({"title":"\ude00 cut","body":""})", "\xEF\xBF\xBD cut" },
        // Two high halves in a row: each is lone.
        { R"({"title":"\uD83D\uD83D","body":""})", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        // A whole pair stays the emoji it is.
        { R"({"title":"\ud83d\ude00","body":""})", "\xF0\x9F\x98\x80" },
        // An escaped backslash before "u" is no escape of a code unit.
        { R"({"title":"\\ud83d","body":""})", "\\ud83d" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto payload = platform::read_call_arguments("notify_msg", false, c.arguments);
        ASSERT_FALSE(payload.is_error()) << payload.error();
        EXPECT_EQ(std::get<json>(*payload).at("title").get<std::string>(), c.title);
    }
}

TEST(CallArguments, read_any_depth_and_any_form)
{
    constexpr int DEPTH = 200000;
    std::string deep;
    for (int i = 0; i < DEPTH; ++i)
        deep += "{\"a\":";
    deep += "null";
    deep.append(DEPTH, '}');
    auto payload = platform::read_call_arguments("alive", false, deep);
    ASSERT_FALSE(payload.is_error());
    EXPECT_TRUE(std::get<json>(*payload).is_object());

    struct Case {
        std::string_view arguments;
        json value;
    };
    Case const cases[] {
        { "{}", json::object() },
        { "[1]", json::array({ 1 }) },
        { "null", nullptr },
        { " \"text\" ", "text" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto read = platform::read_call_arguments("set_badge", false, c.arguments);
        ASSERT_FALSE(read.is_error());
        EXPECT_EQ(std::get<json>(*read), c.value);
    }

    auto bytes = platform::read_call_arguments("alive", true, "AQID");
    ASSERT_FALSE(bytes.is_error());
    EXPECT_EQ(std::get<platform::RawBytes>(*bytes), (platform::RawBytes { 1, 2, 3 }));
    auto empty = platform::read_call_arguments("alive", true, "");
    ASSERT_FALSE(empty.is_error());
    EXPECT_TRUE(std::get<platform::RawBytes>(*empty).empty());
}

TEST(CallArguments, arguments_that_cannot_be_read_get_a_clear_rejection)
{
    struct Case {
        std::string_view arguments;
        bool bytes;
        std::string_view error;
    };
    Case const cases[] {
        { "", false, "invalid arguments for command alive: they are no JSON text" },
        { "not json", false, "invalid arguments for command alive: they are no JSON text" },
        { R"({"a":1)", false, "invalid arguments for command alive: they are no JSON text" },
        // Ill-formed UTF-8 is no JSON text.
        { "{\"a\":\"\xFF\"}", false, "invalid arguments for command alive: they are no JSON text" },
        { "AQI", true, "invalid byte payload for command alive" },
        { "AQ D", true, "invalid byte payload for command alive" },
        { "{}", true, "invalid byte payload for command alive" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto payload = platform::read_call_arguments("alive", c.bytes, c.arguments);
        ASSERT_TRUE(payload.is_error());
        EXPECT_EQ(payload.error(), c.error);
    }
}

TEST(AnswerValue, stays_json_whatever_the_value_holds)
{
    EXPECT_EQ(platform::answer_value_text(nullptr), "null");
    EXPECT_EQ(platform::answer_value_text("Command x not found"), "\"Command x not found\"");
    // Ill-formed UTF-8 in a text becomes U+FFFD, and a NUL is escaped, instead of breaking the answer.
    auto text = platform::answer_value_text(std::string("bad \xFF byte \0 end", 16));
    EXPECT_EQ(text, "\"bad \xEF\xBF\xBD byte \\u0000 end\"");
}

TEST(LoneSurrogateEscapes, are_counted_and_leave_everything_outside_strings_alone)
{
    std::size_t replaced = 0;
    auto text = base::replace_lone_surrogate_escapes(R"({"\ud800":["\udfff", "ok", "\u00e9"]})", replaced);
    EXPECT_EQ(text, R"({"\uFFFD":["\uFFFD", "ok", "\u00e9"]})");
    EXPECT_EQ(replaced, 2u);
    // A cut escape at the very end is left for the JSON reader to refuse.
    EXPECT_EQ(base::replace_lone_surrogate_escapes(R"("\ud8)"), R"("\ud8)");
}

}
