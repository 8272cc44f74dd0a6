#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/access.h"
#include "context/manifests.h"
#include "fake/fake_platform.h"
#include "platform/page_gate.h"

namespace {

using nlohmann::json;

constexpr char const DEV_PAGE[] = "http://127.0.0.1:8899/chat?room=1";
constexpr char const OTHER_PORT_PAGE[] = "http://127.0.0.1:8900/";

// What the command handler was given; the handler answers "alive" and "get_server" and declines the rest.
struct Handled {
    std::string command;
    platform::Payload payload;
    platform::Window* window { nullptr };
    platform::App* app { nullptr };
};
std::vector<Handled> handled;
// A call the handler keeps to answer later, as the update commands do from the worker pool.
std::optional<platform::PageCall> kept;

bool handler(platform::PageCall& call)
{
    handled.push_back({ call.command, call.payload, call.window.get(), call.app });
    if (call.command == "alive") {
        call.reply.resolve(nullptr);
        return true;
    }
    if (call.command == "get_server") {
        kept.emplace(std::move(call));
        return true;
    }
    return false;
}

class PageGate : public ::testing::Test {
protected:
    PageGate()
    {
        auto manifests = context::build_manifest_map();
        auto table = context::build_builtin_access_table(manifests);
        EXPECT_TRUE(table.is_ok());
        auto authority = std::make_shared<context::AccessAuthority>(std::move(manifests), std::move(*table), true);
        // The calling pages are the development server's, whose built-in grant holds in development mode.
        authority->set_development_mode(context::DevelopmentMode::On);
        app.set_access_authority(std::move(authority));
        main = app.add_window("main");
        handled.clear();
        kept.reset();
    }

    struct Answer {
        int count { 0 };
        bool resolved { false };
        json value;
    };

    std::shared_ptr<Answer> dispatch(std::shared_ptr<platform::Window> const& window, std::string command, std::string url,
        std::string arguments = "{}", bool bytes = false)
    {
        auto answer = std::make_shared<Answer>();
        platform::dispatch_page_call({ std::move(command), bytes, std::move(arguments), std::move(url) }, window, app, handler,
            platform::Reply([answer](bool resolved, json value) {
                ++answer->count;
                answer->resolved = resolved;
                answer->value = std::move(value);
            }));
        return answer;
    }

    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
};

TEST_F(PageGate, every_call_is_answered_once_with_the_gates_or_the_handlers_answer)
{
    struct Case {
        std::string_view command;
        std::string_view url;
        std::string_view arguments;
        bool bytes;
        bool resolved;
        json value;
        bool reaches_handler;
    };
    Case const cases[] {
        { "alive", DEV_PAGE, "{}", false, true, nullptr, true },
        // Judged on the calling document's URL: another port, or no page of the frame's own at all.
        { "alive", OTHER_PORT_PAGE, "{}", false, false, "Command alive not allowed by ACL", false },
        { "alive", "", "{}", false, false, "Command alive not allowed by ACL", false },
        { "no_such_command", DEV_PAGE, "{}", false, false, "Command no_such_command not allowed by ACL", false },
        { "plugin:window|close", DEV_PAGE, "{}", false, false, "Command plugin:window|close not allowed by ACL", false },
        // Admitted, but none of the stock window commands; the handler never sees a stock name.
        { "plugin:app|version", DEV_PAGE, "{}", false, false, "Command plugin:app|version not found", false },
        // Admitted, and declined by the handler.
        { "notify_msg", DEV_PAGE, "{}", false, false, "Command notify_msg not found", true },
        // Arguments are read only for a call that is admitted.
        { "alive", DEV_PAGE, "{not json", false, false, "invalid arguments for command alive: they are no JSON text", false },
        { "alive", OTHER_PORT_PAGE, "{not json", false, false, "Command alive not allowed by ACL", false },
        { "alive", DEV_PAGE, "AQ=D", true, false, "invalid byte payload for command alive", false },
        { "alive", DEV_PAGE, "AQID", true, true, nullptr, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.url) + " " + std::string(c.arguments));
        handled.clear();
        auto answer = dispatch(main, std::string(c.command), std::string(c.url), std::string(c.arguments), c.bytes);
        EXPECT_EQ(answer->count, 1);
        EXPECT_EQ(answer->resolved, c.resolved);
        EXPECT_EQ(answer->value, c.value);
        EXPECT_EQ(handled.size(), c.reaches_handler ? 1u : 0u);
    }
    EXPECT_TRUE(main->calls().empty());
}

TEST_F(PageGate, the_handler_gets_the_read_call_of_the_calling_window)
{
    auto json_call = dispatch(main, "alive", DEV_PAGE, R"({"note":"\ud83d"})");
    auto bytes_call = dispatch(main, "alive", DEV_PAGE, "AQID", true);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].command, "alive");
    // A lone surrogate escape is read as the replacement character.
    EXPECT_EQ(std::get<json>(handled[0].payload), json({ { "note", "\xEF\xBF\xBD" } }));
    EXPECT_EQ(std::get<platform::RawBytes>(handled[1].payload), (platform::RawBytes { 1, 2, 3 }));
    for (auto const& call : handled) {
        EXPECT_EQ(call.window, main.get());
        EXPECT_EQ(call.app, &app);
    }
}

TEST_F(PageGate, the_stock_window_commands_act_on_the_calling_window_when_its_page_may)
{
    // The built-in grant gives the development origin the drag of the main window.
    auto drag = dispatch(main, "plugin:window|start_dragging", DEV_PAGE);
    EXPECT_EQ(drag->count, 1);
    EXPECT_TRUE(drag->resolved);
    EXPECT_EQ(main->calls(), std::vector<std::string> { "start_dragging" });

    main->clear_calls();
    auto refused = dispatch(main, "plugin:window|start_dragging", OTHER_PORT_PAGE);
    EXPECT_FALSE(refused->resolved);
    EXPECT_EQ(refused->value, "Command plugin:window|start_dragging not allowed by ACL");
    // The window's label is part of the check: a window the grant does not name gets nothing.
    auto other = app.add_window("elsewhere");
    auto elsewhere = dispatch(other, "plugin:window|start_dragging", DEV_PAGE);
    EXPECT_EQ(elsewhere->value, "Command plugin:window|start_dragging not allowed by ACL");
    EXPECT_TRUE(main->calls().empty());
    EXPECT_TRUE(other->calls().empty());
    EXPECT_TRUE(handled.empty());
}

TEST_F(PageGate, a_call_the_handler_keeps_is_answered_when_it_answers_and_only_then)
{
    auto answer = dispatch(main, "get_server", DEV_PAGE);
    EXPECT_EQ(answer->count, 0);
    ASSERT_TRUE(kept);
    kept->reply.resolve("https://chat.example");
    kept->reply.reject("too late");
    EXPECT_EQ(answer->count, 1);
    EXPECT_TRUE(answer->resolved);
    EXPECT_EQ(answer->value, "https://chat.example");
}

}
