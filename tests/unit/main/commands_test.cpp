/*
 * Exercises shell::dispatch_command through a FakeApp that records badge counts, notifications,
 * opened addresses, built windows and window calls. The fixture registers the four shared states
 * the commands read and adds a "main" window before each test. Its dispatch helper builds a page
 * call, captures the reply before dispatching and returns it. Tests cover exact name matching, the
 * exact rejection text for unreadable arguments, and each command's effect on the fakes and shared
 * states.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/config.h"
#include "fake/fake_platform.h"
#include "main/commands.h"
#include "main/server.h"
#include "main/states.h"

namespace {

using nlohmann::json;

class Commands : public ::testing::Test {
protected:
    // The states are registered before any dispatch because commands look them up. The last test
    // shows that an app without them gets a rejection.
    Commands()
    {
        app.states().manage(std::make_shared<shell::PendingDownload>());
        app.states().manage(std::make_shared<shell::CustomServer>());
        app.states().manage(std::make_shared<shell::Liveness>(app.clock().now()));
        app.states().manage(std::make_shared<shell::AppUrl>(shell::cloud_app_url_parsed()));
        main = app.add_window("main");
    }

    // Dispatches one call and returns its answer as the page would see it.
    std::shared_ptr<fake::CapturedReply> dispatch(std::string command, platform::Payload payload = json::object())
    {
        auto call = fake::page_call(app, main, std::move(command), std::move(payload));
        // The reply is captured before dispatching, so the answer the command sends is recorded.
        auto answer = fake::capture_reply(call);
        // true means only that the name was known; the answer can still be a rejection.
        EXPECT_TRUE(shell::dispatch_command(call));
        return answer;
    }

    // A null answer is sent and resolved, and its value is JSON null.
    static void expect_null_answer(fake::CapturedReply const& answer)
    {
        EXPECT_TRUE(answer.answered);
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, nullptr);
    }

    void choose_company_server(std::string_view origin)
    {
        // value() throws if the origin text does not parse, which ends the test with an exception.
        app.states().state<shell::CustomServer>().origin.set(url::parse(origin).value());
    }

    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
};

// at() throws past the end; these tests use indexes 0 to 2, so at least three cloud hosts are
// needed.
std::string const& cloud_host(std::size_t index) { return context::builtin_config().cloud_hosts.at(index); }

// An unknown name returns false, sends no answer, adds no app event and makes no window call.
// Matching is exact, so every near miss here counts as unknown.
TEST_F(Commands, names_match_exactly_or_not_at_all)
{
    auto events_before = app.events();
    // Near misses of real names: letter case, a trailing blank, a hyphen, a prefix, the empty name.
    for (std::string_view name : { "Alive", "ALIVE", "alive ", " alive", "set-badge", "set_Badge", "update-check",
             "get_serve", "clear_server_", "", "invoke" }) {
        SCOPED_TRACE(name);
        auto call = fake::page_call(app, main, std::string(name), json { { "count", 1 } });
        auto answer = fake::capture_reply(call);
        EXPECT_FALSE(shell::dispatch_command(call));
        EXPECT_FALSE(answer->answered);
    }
    EXPECT_EQ(app.events(), events_before);
    EXPECT_TRUE(main->calls().empty());
}

// A byte payload is unreadable for most of these, yet each still returns true: handled means the
// name is known, whatever the reply is.
TEST_F(Commands, every_command_name_is_handled)
{
    for (std::string_view name : { "alive", "set_badge", "notify_msg", "open_external", "open_preview", "expect_download",
             "update_check", "update_install", "set_server", "get_server", "clear_server" }) {
        SCOPED_TRACE(name);
        auto call = fake::page_call(app, main, std::string(name), platform::RawBytes { 1, 2, 3 });
        EXPECT_TRUE(shell::dispatch_command(call));
    }
}

// Rejections read "invalid args `key` for command `name`: reason", and checking stops at the first
// failing key in the command's order. Once every case has run, no fake has recorded an effect.
TEST_F(Commands, unreadable_arguments_reject_with_the_reason_and_run_nothing)
{
    struct Case {
        std::string_view command;
        platform::Payload payload;
        std::string_view rejection;
    };
    // 9223372036854775808 is 2^63, one above the int64 maximum, so it is read as an unsigned
    // integer.
    auto max_plus_one = json::parse("9223372036854775808");
    Case const cases[] {
        { "set_badge", json::object(), "invalid args `count` for command `set_badge`: command set_badge missing required key count" },
        // A payload that is no object counts as one without the key.
        { "set_badge", json::array({ 5 }), "invalid args `count` for command `set_badge`: command set_badge missing required key count" },
        { "set_badge", json(nullptr), "invalid args `count` for command `set_badge`: command set_badge missing required key count" },
        { "set_badge", platform::RawBytes { 5 }, "invalid args `count` for command `set_badge`: command set_badge expected a value for key count but the IPC call used a bytes payload" },
        // The JSON reader keeps 2.0 a floating-point number, so it is no integer.
        { "set_badge", json::parse(R"({"count":2.0})"), "invalid args `count` for command `set_badge`: invalid type: floating point `2.0`, expected i64" },
        { "set_badge", json::parse(R"({"count":5.5})"), "invalid args `count` for command `set_badge`: invalid type: floating point `5.5`, expected i64" },
        { "set_badge", json::parse(R"({"count":1e2})"), "invalid args `count` for command `set_badge`: invalid type: floating point `100.0`, expected i64" },
        { "set_badge", json::parse(R"({"count":"5"})"), "invalid args `count` for command `set_badge`: invalid type: string \"5\", expected i64" },
        { "set_badge", json::parse(R"({"count":null})"), "invalid args `count` for command `set_badge`: invalid type: null, expected i64" },
        { "set_badge", json::parse(R"({"count":true})"), "invalid args `count` for command `set_badge`: invalid type: boolean `true`, expected i64" },
        // One past the largest signed 64-bit value.
        { "set_badge", json { { "count", max_plus_one } }, "invalid args `count` for command `set_badge`: invalid value: integer `9223372036854775808`, expected i64" },
        { "notify_msg", json { { "title", "t" } }, "invalid args `body` for command `notify_msg`: command notify_msg missing required key body" },
        // The first argument that fails wins.
        { "notify_msg", json { { "title", nullptr } }, "invalid args `title` for command `notify_msg`: invalid type: null, expected a string" },
        { "open_external", json { { "url", 5 } }, "invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string" },
        { "open_external", json { { "url", json::array() } }, "invalid args `url` for command `open_external`: invalid type: sequence, expected a string" },
        { "open_preview", json { { "url", json::object() } }, "invalid args `url` for command `open_preview`: invalid type: map, expected a string" },
        { "expect_download", json { { "file", "a.txt" } }, "invalid args `name` for command `expect_download`: command expect_download missing required key name" },
        { "set_server", platform::RawBytes {}, "invalid args `url` for command `set_server`: command set_server expected a value for key url but the IPC call used a bytes payload" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.rejection);
        auto answer = dispatch(std::string(c.command), c.payload);
        EXPECT_TRUE(answer->answered);
        EXPECT_FALSE(answer->resolved);
        EXPECT_EQ(answer->value, json(c.rejection));
    }
    EXPECT_TRUE(main->badge_counts().empty());
    EXPECT_TRUE(app.notifications().shown().empty());
    EXPECT_TRUE(app.opener().opened().empty());
    EXPECT_TRUE(app.built_window_settings().empty());
    EXPECT_EQ(app.states().state<shell::PendingDownload>().file_name.get(), std::nullopt);
}

// Unknown keys are ignored. alive and get_server read no argument, so bytes or a plain string
// still get a null answer.
TEST_F(Commands, extra_keys_are_ignored_and_commands_without_arguments_take_any_payload)
{
    expect_null_answer(*dispatch("set_badge", json { { "count", 1 }, { "colour", "red" } }));
    expect_null_answer(*dispatch("alive", platform::RawBytes { 0xFF }));
    expect_null_answer(*dispatch("get_server", json("not an object")));
}

TEST_F(Commands, set_badge_shows_positive_counts_and_clears_the_rest)
{
    struct Case {
        json count;
        std::optional<std::int64_t> shown;
    };
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    Case const cases[] {
        { 5, 5 },
        { 0, std::nullopt },
        { -3, std::nullopt },
        { min, std::nullopt },
        // The largest signed value arrives as the reader's unsigned integer.
        { json::parse("9223372036854775807"), max },
        { json::parse("-9223372036854775808"), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count.dump());
        // Clearing first leaves badge_counts holding only this case's one call.
        main->clear_calls();
        expect_null_answer(*dispatch("set_badge", json { { "count", c.count } }));
        EXPECT_EQ(main->badge_counts(), (std::vector<std::optional<std::int64_t>> { c.shown }));
    }
}

// A failing badge call writes exactly one line to standard error with the shown prefix and a
// trailing newline, and the page still gets null.
TEST_F(Commands, set_badge_failure_is_written_to_standard_error_and_still_answers_null)
{
    main->set_failing("set_badge_count");
    testing::internal::CaptureStderr();
    auto answer = dispatch("set_badge", json { { "count", 3 } });
    auto written = testing::internal::GetCapturedStderr();
    expect_null_answer(*answer);
    EXPECT_TRUE(written.starts_with("set_badge_count 실패: "));
    EXPECT_TRUE(written.ends_with("\n"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

// A probe sent 7 seconds earlier is answered: alive sets last_alive to the current fake time,
// clears probe_sent and arms the watchdog.
TEST_F(Commands, alive_records_a_sign_of_life_and_arms_the_watchdog)
{
    auto& liveness = app.states().state<shell::Liveness>();
    liveness.probe_sent.set(app.clock().now());
    app.clock().advance(std::chrono::seconds(7));

    expect_null_answer(*dispatch("alive"));
    EXPECT_EQ(liveness.last_alive.get(), app.clock().now());
    EXPECT_EQ(liveness.probe_sent.get(), std::nullopt);
    EXPECT_TRUE(liveness.armed.get());
}

// Title and body go to the service exactly as given, leading and trailing blanks and embedded
// newlines included.
TEST_F(Commands, notify_msg_passes_title_and_body_unchanged)
{
    expect_null_answer(*dispatch("notify_msg", json { { "title", "  새 메시지 " }, { "body", "a\nb" } }));
    // Empty texts still make a notification.
    expect_null_answer(*dispatch("notify_msg", json { { "title", "" }, { "body", "" } }));
    using Shown = fake::FakeNotifications::Shown;
    EXPECT_EQ(app.notifications().shown(), (std::vector<Shown> { { "  새 메시지 ", "a\nb" }, { "", "" } }));

    // The service's failure does not reach the page.
    app.notifications().set_result(false);
    expect_null_answer(*dispatch("notify_msg", json { { "title", "t" }, { "body", "b" } }));
}

TEST_F(Commands, open_external_hands_over_only_web_and_mail_addresses)
{
    struct Case {
        std::string_view address;
        bool opened;
    };
    Case const cases[] {
        { "https://example.com/a?b#c", true },
        { "http://example.com", true },
        { "mailto:someone@example.com", true },
        // Not even parsed: the prefix alone decides, and the text goes out as written.
        { "https://", true },
        { "HTTPS://example.com", false },
        { "Mailto:someone@example.com", false },
        { " https://example.com", false },
        { "tel:+821012345678", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto before = app.opener().opened().size();
        expect_null_answer(*dispatch("open_external", json { { "url", c.address } }));
        auto opened = app.opener().opened();
        // ASSERT first, because back() is read only when an address was opened.
        ASSERT_EQ(opened.size(), before + (c.opened ? 1 : 0));
        if (c.opened) {
            EXPECT_EQ(opened.back(), c.address);
        }
    }
}

TEST_F(Commands, open_preview_accepts_cloud_pages_over_https_and_the_company_server)
{
    struct Case {
        std::string address;
        std::optional<std::string_view> company_server;
        bool accepted;
    };
    Case const cases[] {
        { "https://" + cloud_host(0) + "/post/1", std::nullopt, true },
        { "https://" + cloud_host(1) + "/", std::nullopt, true },
        // The port is not looked at for cloud hosts.
        { "https://" + cloud_host(2) + ":8443/x", std::nullopt, true },
        { "http://" + cloud_host(0) + "/post/1", std::nullopt, false },
        { "https://evil." + cloud_host(0) + "/", std::nullopt, false },
        { "https://accounts.google.com/", std::nullopt, false },
        { "tenru://localhost/index.html", std::nullopt, false },
        { "not a url", std::nullopt, false },
        { "https://corp.example:8443/doc", std::nullopt, false },
        { "https://corp.example:8443/doc", "https://corp.example:8443", true },
        { "https://corp.example/doc", "https://corp.example:8443", false },
        { "http://corp.example:8443/doc", "https://corp.example:8443", false },
        // The written default port is the same origin.
        { "http://corp.example:80/doc", "http://corp.example", true },
    };
    // Each case starts with no company server, and the preview window is removed afterwards, so
    // every accepted case builds a new window and the build count rises by one.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        app.states().state<shell::CustomServer>().origin.set(std::nullopt);
        if (c.company_server)
            choose_company_server(*c.company_server);
        auto before = app.built_window_settings().size();
        expect_null_answer(*dispatch("open_preview", json { { "url", c.address } }));
        EXPECT_EQ(app.built_window_settings().size(), before + (c.accepted ? 1 : 0));
        app.remove_window("preview");
    }
}

// The first call builds a window labelled "preview". The second reuses it and posts
// location.replace with the new address, then shows and focuses it. The address is the serialized
// parse of the text, JSON-quoted, which is why the quote in the query is checked through
// url::parse.
TEST_F(Commands, open_preview_builds_one_window_and_retargets_it)
{
    auto first = "https://" + cloud_host(0) + "/first";
    auto second = "https://" + cloud_host(0) + "/second?q=\"x\"";
    expect_null_answer(*dispatch("open_preview", json { { "url", first } }));

    auto built = app.built_window_settings();
    ASSERT_EQ(built.size(), 1u);
    auto const& settings = built[0];
    EXPECT_EQ(settings.label, "preview");
    EXPECT_EQ(settings.title, "텐루 미리보기");
    EXPECT_EQ(settings.inner_size, (platform::LogicalSize { 980, 740 }));
    EXPECT_EQ(settings.min_inner_size, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<url::Url>(settings.page));
    EXPECT_EQ(std::get<url::Url>(settings.page).serialize(), first);
    // The preview window gets no navigation inputs.
    EXPECT_FALSE(settings.navigation_inputs);
    // No download handler of the shell's, only the naming that keeps every existing file in place.
    EXPECT_TRUE(settings.on_download);
    // Both download callbacks are set, though they are not the shell's own download handling.
    EXPECT_TRUE(settings.on_download_done);

    auto preview = app.fake_window("preview");
    ASSERT_TRUE(preview);
    preview->clear_calls();
    // Even when the script cannot be posted, the window is still shown and focused.
    preview->set_failing("evaluate_script");
    expect_null_answer(*dispatch("open_preview", json { { "url", second } }));
    EXPECT_EQ(app.built_window_settings().size(), 1u);
    auto serialized = url::parse(second)->serialize();
    EXPECT_EQ(preview->scripts(), (std::vector<std::string> { "location.replace(" + json(serialized).dump() + ")" }));
    auto calls = preview->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].starts_with("evaluate_script"));
    EXPECT_EQ(calls[1], "show");
    EXPECT_EQ(calls[2], "set_focus");
}

// When the build fails, the page still gets null and no window is made.
TEST_F(Commands, open_preview_drops_a_failed_build)
{
    app.set_build_window_failure("no display");
    expect_null_answer(*dispatch("open_preview", json { { "url", "https://" + cloud_host(0) + "/" } }));
}

// Each call replaces the name as given, even a "../" path or the empty text.
TEST_F(Commands, expect_download_keeps_the_latest_name_unchanged)
{
    expect_null_answer(*dispatch("expect_download", json { { "name", "first.pdf" } }));
    expect_null_answer(*dispatch("expect_download", json { { "name", "../second.pdf" } }));
    EXPECT_EQ(app.states().state<shell::PendingDownload>().file_name.get(), "../second.pdf");
    expect_null_answer(*dispatch("expect_download", json { { "name", "" } }));
    EXPECT_EQ(app.states().state<shell::PendingDownload>().file_name.get(), "");
}

// The bare app has no registered states and is given no window. Both commands are still known, so
// dispatch returns true, but the page gets a rejection.
TEST_F(Commands, a_missing_shared_state_rejects_instead_of_crashing)
{
    fake::FakeApp bare;
    for (std::string_view name : { "alive", "expect_download" }) {
        SCOPED_TRACE(name);
        auto call = fake::page_call(bare, nullptr, std::string(name), json { { "name", "a" } });
        auto answer = fake::capture_reply(call);
        EXPECT_TRUE(shell::dispatch_command(call));
        EXPECT_TRUE(answer->answered);
        EXPECT_FALSE(answer->resolved);
    }
}

}
