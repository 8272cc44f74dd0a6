#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "platform/page_request.h"

namespace {

using nlohmann::json;

TEST(BridgeMessage, reads_hello_and_invoke)
{
    auto hello = platform::read_bridge_message("hello\nhttps://example.com/a?b#c");
    ASSERT_TRUE(hello && std::holds_alternative<platform::BridgeHello>(*hello));
    EXPECT_EQ(std::get<platform::BridgeHello>(*hello).document_url, "https://example.com/a?b#c");

    // The call is passed on whole, line breaks and spaces included.
    auto invoke = platform::read_bridge_message("invoke\n0a1b\nhttp://127.0.0.1:8899/\n42 {\"command\":\"a b\\n\"}\n");
    ASSERT_TRUE(invoke && std::holds_alternative<platform::BridgeInvoke>(*invoke));
    auto const& call = std::get<platform::BridgeInvoke>(*invoke);
    EXPECT_EQ(call.token, "0a1b");
    EXPECT_EQ(call.document_url, "http://127.0.0.1:8899/");
    EXPECT_EQ(call.id, "42");
    EXPECT_EQ(call.call, "{\"command\":\"a b\\n\"}\n");

    // A call whose token is still missing is read; the bridge refuses it.
    auto untokened = platform::read_bridge_message("invoke\n\nhttp://127.0.0.1:8899/\n1 {}");
    ASSERT_TRUE(untokened);
    EXPECT_EQ(std::get<platform::BridgeInvoke>(*untokened).token, "");
}

TEST(BridgeMessage, texts_without_a_form_or_an_id_are_not_messages)
{
    std::string_view const texts[] {
        "",
        "hello",
        "{\"kind\":\"invoke\"}",
        "invoke\ntoken\nhttp://a/",
        "invoke\ntoken\nhttp://a/\n{}",
        "invoke\ntoken\nhttp://a/\n-1 {}",
        "invoke\ntoken\nhttp://a/\n1x {}",
        "invoke\ntoken\nhttp://a/\n12345678901234567 {}",
        "Invoke\ntoken\nhttp://a/\n1 {}",
        // Ids that the page could not read back from the answer as the same number: a leading zero
        // makes the answer no JSON, and beyond 2^53 - 1 the page's numbers round.
        "invoke\ntoken\nhttp://a/\n08 {}",
        "invoke\ntoken\nhttp://a/\n00 {}",
        "invoke\ntoken\nhttp://a/\n9007199254740992 {}",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::read_bridge_message(text));
    }
}

TEST(BridgeMessage, the_ids_at_the_ends_of_the_range_are_read_and_answered_as_json)
{
    for (std::string_view id : { "0", "9007199254740991" }) {
        SCOPED_TRACE(id);
        auto read = platform::read_bridge_message("invoke\nt\nhttp://a/\n" + std::string(id) + " {}");
        ASSERT_TRUE(read);
        auto answer = json::parse(platform::answer_text(std::get<platform::BridgeInvoke>(*read).id, true, nullptr), nullptr, false);
        ASSERT_FALSE(answer.is_discarded());
        EXPECT_EQ(answer["id"].get<double>(), std::stod(std::string(id)));
    }
}

TEST(BridgeEventNames, fill_every_placeholder_and_leave_other_text_alone)
{
    struct Case {
        std::string_view script;
        std::string_view filled;
    };
    Case const cases[] {
        { "var a = '@BRIDGE_REQUEST_EVENT@', b = '@BRIDGE_RESPONSE_EVENT@';", "var a = '__tenru_bridge_request', b = '__tenru_bridge_response';" },
        { "@BRIDGE_REQUEST_EVENT@@BRIDGE_REQUEST_EVENT@", "__tenru_bridge_request__tenru_bridge_request" },
        // At signs of the script's own, and a placeholder cut short, stay as written.
        { "a@b @@BRIDGE_RESPONSE_EVENT@ @BRIDGE_REQUEST_EVENT @", "a@b @__tenru_bridge_response @BRIDGE_REQUEST_EVENT @" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(platform::fill_bridge_event_names(c.script), c.filled);
    }
}

TEST(CallRequest, reads_lone_surrogates_as_the_replacement_character)
{
    struct Case {
        std::string_view call;
        std::string_view command;
        std::string_view title;
    };
    Case const cases[] {
        // A title cut in the middle of an emoji, at its end and at its start.
        { R"({"command":"notify_msg","args":{"title":"cut \ud83d","body":""}})", "notify_msg", "cut \xEF\xBF\xBD" },
        { R"({"command":"notify_msg","args":{"title":"\ude00 cut","body":""}})", "notify_msg", "\xEF\xBF\xBD cut" },
        // Two high halves in a row: each is lone.
        { R"({"command":"notify_msg","args":{"title":"\uD83D\uD83D","body":""}})", "notify_msg", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        // A whole pair stays the emoji it is.
        { R"({"command":"notify_msg","args":{"title":"\ud83d\ude00","body":""}})", "notify_msg", "\xF0\x9F\x98\x80" },
        // An escaped backslash before "u" is no escape of a code unit.
        { R"({"command":"notify_msg","args":{"title":"\\ud83d","body":""}})", "notify_msg", "\\ud83d" },
        // In the command name too.
        { R"({"command":"alive\udc00","args":{"title":"t","body":""}})", "alive\xEF\xBF\xBD", "t" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        auto request = platform::read_call_request(c.call);
        ASSERT_FALSE(request.is_error()) << request.error();
        EXPECT_EQ(request->command, c.command);
        auto const& args = std::get<json>(request->arguments);
        EXPECT_EQ(args.at("title").get<std::string>(), c.title);
    }
}

TEST(CallRequest, reads_any_depth_and_any_argument_form)
{
    constexpr int DEPTH = 200000;
    std::string deep = R"({"command":"alive","args":)";
    for (int i = 0; i < DEPTH; ++i)
        deep += "{\"a\":";
    deep += "null";
    deep.append(DEPTH, '}');
    deep += '}';
    auto request = platform::read_call_request(deep);
    ASSERT_FALSE(request.is_error());
    EXPECT_EQ(request->command, "alive");
    EXPECT_TRUE(std::get<json>(request->arguments).is_object());

    auto absent = platform::read_call_request(R"({"command":"alive"})");
    ASSERT_FALSE(absent.is_error());
    EXPECT_EQ(std::get<json>(absent->arguments), json::object());

    auto bytes = platform::read_call_request(R"({"command":"alive","bytes":"AQID"})");
    ASSERT_FALSE(bytes.is_error());
    EXPECT_EQ(std::get<platform::Base64Payload>(bytes->arguments).text, "AQID");

    auto list = platform::read_call_request(R"({"command":"set_badge","args":[1]})");
    ASSERT_FALSE(list.is_error());
    EXPECT_TRUE(std::get<json>(list->arguments).is_array());
}

TEST(CallRequest, a_call_that_cannot_be_read_gets_a_clear_rejection)
{
    struct Case {
        std::string_view call;
        std::string_view error;
    };
    Case const cases[] {
        { "", "invalid page call: its text is not a JSON object" },
        { "not json", "invalid page call: its text is not a JSON object" },
        { R"({"command":"alive")", "invalid page call: its text is not a JSON object" },
        { R"(["alive"])", "invalid page call: its text is not a JSON object" },
        // Ill-formed UTF-8 is no JSON text.
        { "{\"command\":\"a\xFF\"}", "invalid page call: its text is not a JSON object" },
        { R"({"args":{}})", "invalid page call: it names no command" },
        { R"({"command":7})", "invalid page call: it names no command" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        auto request = platform::read_call_request(c.call);
        ASSERT_TRUE(request.is_error());
        EXPECT_EQ(request.error(), c.error);
    }
}

TEST(CallRequest, answers_carry_the_id_and_stay_json_whatever_the_value)
{
    EXPECT_EQ(platform::answer_text("7", true, nullptr), R"({"id":7,"ok":true,"value":null})");
    EXPECT_EQ(platform::answer_text("12", false, "Command x not found"), R"({"id":12,"ok":false,"value":"Command x not found"})");
    // Ill-formed UTF-8 in a text becomes U+FFFD instead of breaking the answer.
    auto text = platform::answer_text("1", false, std::string("bad \xFF byte"));
    EXPECT_FALSE(json::parse(text, nullptr, false).is_discarded());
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
