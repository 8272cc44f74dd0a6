#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/config.h"
#include "fake/fake_platform.h"
#include "fake/test_support.h"
#include "main/commands.h"
#include "main/server.h"
#include "main/states.h"

namespace {

using fake::parsed;
using fake::read_file;
using fake::write_file;

using nlohmann::json;

TEST(CloudAppUrl, is_the_apex_host_entry_page)
{
    EXPECT_EQ(shell::cloud_app_url(), "https://" + context::builtin_config().cloud_hosts.at(0) + "/app");
    EXPECT_EQ(shell::cloud_app_url_parsed().serialize(), shell::cloud_app_url());
    EXPECT_EQ(shell::app_entry_url(parsed("http://127.0.0.1:8080/")).serialize(), "http://127.0.0.1:8080/app");
}

TEST(NormalizeServerUrl, turns_typed_addresses_into_origins)
{
    struct Case {
        std::string_view input;
        std::string_view expected; // the origin, or the error text
        bool ok;
    };
    Case const cases[] {
        { "corp.example", "https://corp.example/", true },
        { "corp.example:8443", "https://corp.example:8443/", true },
        { "  \t https://corp.example///  \n", "https://corp.example/", true },
        // Unicode white space (no-break space, ideographic space) is trimmed as well.
        { "\xC2\xA0" "corp.example/\xE3\x80\x80", "https://corp.example/", true },
        { "HTTPS://Corp.Example:443", "https://corp.example/", true },
        { "HTTP://corp.example:80/", "http://corp.example/", true },
        { "https://corp.example:8443", "https://corp.example:8443/", true },
        { "http://corp.example:443", "http://corp.example:443/", true },
        { "https://user:secret@corp.example:8443/path/x?q=1#frag", "https://corp.example:8443/", true },
        { "192.168.0.10/", "https://192.168.0.10/", true },
        { "[::1]:8080", "https://[::1]:8080/", true },
        { "http://127.0.0.1:8899", "http://127.0.0.1:8899/", true },
        { "", "주소 형식이 아니에요", false },
        { "   ", "주소 형식이 아니에요", false },
        { "///", "주소 형식이 아니에요", false },
        // "://" further on means no prefix, and what is left has no scheme.
        { "corp.example/?next=https://elsewhere.example", "주소 형식이 아니에요", false },
        { "corp example", "주소 형식이 아니에요", false },
        { "ftp://corp.example", "https:// 로 시작하는 주소여야 해요", false },
        { "ws://corp.example", "https:// 로 시작하는 주소여야 해요", false },
        { "file:///etc/passwd", "https:// 로 시작하는 주소여야 해요", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = shell::normalize_server_url(c.input);
        ASSERT_EQ(result.is_ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(result->serialize(), c.expected);
        else
            EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(NormalizeServerUrl, refuses_a_domain_longer_than_dns_allows)
{
    // 253 bytes in four labels: the longest name DNS can carry.
    auto const longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(longest.size(), 253u);
    struct Case {
        std::string input;
        bool ok;
    };
    Case const cases[] {
        { longest, true },
        { "https://" + longest + ":8443/path", true },
        // The final dot of a fully qualified name is not part of the length.
        { longest + ".", true },
        { "x" + longest, false },
        { longest + "..", false },
        { "https://" + std::string(1 << 20, 'a') + ".example", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 80));
        auto result = shell::normalize_server_url(c.input);
        ASSERT_EQ(result.is_ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error(), "주소 형식이 아니에요");
        }
    }
}

class Server : public ::testing::Test {
protected:
    Server()
    {
        app.paths().set_root(folder.path());
        app.states().manage(std::make_shared<shell::CustomServer>());
        app.states().manage(std::make_shared<shell::AppUrl>(shell::cloud_app_url_parsed()));
        main = app.add_window("main");
    }

    std::shared_ptr<fake::CapturedReply> dispatch(std::string command, json arguments = json::object())
    {
        auto call = fake::page_call(app, main, std::move(command), std::move(arguments));
        auto answer = fake::capture_reply(call);
        EXPECT_TRUE(shell::dispatch_command(call));
        EXPECT_TRUE(answer->answered);
        return answer;
    }

    std::optional<std::string> chosen()
    {
        auto origin = app.states().state<shell::CustomServer>().origin.get();
        return origin ? std::optional(origin->serialize()) : std::nullopt;
    }
    std::string entry_url() { return app.states().state<shell::AppUrl>().entry_url.get().serialize(); }
    std::filesystem::path server_file() const { return folder.path() / "app-data" / "server"; }

    fake::TemporaryFolder folder;
    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
};

TEST_F(Server, set_server_stores_grants_and_moves_the_main_window)
{
    auto answer = dispatch("set_server", { { "url", " https://user@Corp.Example:8443/path?q#f " } });
    EXPECT_TRUE(answer->resolved);
    EXPECT_EQ(answer->value, json("https://corp.example:8443"));

    // The file holds the origin with its final "/" and nothing else, and no temporary file stays behind.
    EXPECT_EQ(read_file(server_file()), "https://corp.example:8443/");
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(server_file().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string> { "server" }));

    EXPECT_EQ(chosen(), "https://corp.example:8443/");
    EXPECT_EQ(entry_url(), "https://corp.example:8443/app");
    EXPECT_EQ(main->navigations(), (std::vector<url::Url> { parsed("https://corp.example:8443/app") }));
    EXPECT_EQ(dispatch("get_server")->value, json("https://corp.example:8443"));
}

TEST_F(Server, a_second_choice_replaces_the_file_whole)
{
    (void)dispatch("set_server", { { "url", "https://a-rather-long-host-name.corp.example:8443" } });
    EXPECT_EQ(dispatch("set_server", { { "url", "b.example" } })->value, json("https://b.example"));
    EXPECT_EQ(read_file(server_file()), "https://b.example/");
    EXPECT_EQ(chosen(), "https://b.example/");
}

TEST_F(Server, a_refused_address_changes_nothing)
{
    auto answer = dispatch("set_server", { { "url", "ftp://corp.example" } });
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->value, json("https:// 로 시작하는 주소여야 해요"));
    EXPECT_FALSE(std::filesystem::exists(server_file()));
    EXPECT_EQ(chosen(), std::nullopt);
    EXPECT_EQ(entry_url(), shell::cloud_app_url());
    EXPECT_TRUE(main->navigations().empty());
}

TEST_F(Server, a_failed_write_keeps_the_earlier_choice)
{
    (void)dispatch("set_server", { { "url", "https://old.example" } });
    main->clear_calls();

    // A folder below a plain file cannot be made, whoever runs the test.
    write_file(folder.path() / "blocker", "");
    app.paths().set_app_data_dir(folder.path() / "blocker" / "app-data");
    auto answer = dispatch("set_server", { { "url", "https://new.example" } });
    EXPECT_FALSE(answer->resolved);
    ASSERT_TRUE(answer->value.is_string());
    auto text = answer->value.get<std::string>();
    EXPECT_TRUE(text.starts_with("저장 실패: ")) << text;
    EXPECT_GT(text.size(), std::string_view("저장 실패: ").size());

    EXPECT_EQ(chosen(), "https://old.example/");
    EXPECT_EQ(entry_url(), "https://old.example/app");
    EXPECT_TRUE(main->navigations().empty());
    EXPECT_EQ(read_file(server_file()), "https://old.example/");
}

TEST_F(Server, clear_server_returns_to_the_cloud_from_either_state)
{
    (void)dispatch("set_server", { { "url", "corp.example" } });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        main->clear_calls();
        auto answer = dispatch("clear_server");
        EXPECT_TRUE(answer->resolved);
        EXPECT_EQ(answer->value, nullptr);
        EXPECT_FALSE(std::filesystem::exists(server_file()));
        EXPECT_EQ(chosen(), std::nullopt);
        EXPECT_EQ(entry_url(), shell::cloud_app_url());
        EXPECT_EQ(main->navigations(), (std::vector<url::Url> { shell::cloud_app_url_parsed() }));
        EXPECT_EQ(dispatch("get_server")->value, nullptr);
    }
}

TEST_F(Server, without_an_application_data_folder_the_choice_lasts_for_the_run)
{
    app.paths().set_app_data_dir(std::nullopt);
    EXPECT_EQ(dispatch("set_server", { { "url", "corp.example" } })->value, json("https://corp.example"));
    EXPECT_EQ(chosen(), "https://corp.example/");
    EXPECT_EQ(shell::restore_saved_server(app), std::nullopt);
    EXPECT_EQ(dispatch("clear_server")->value, nullptr);
    EXPECT_EQ(chosen(), std::nullopt);
}

TEST_F(Server, without_a_main_window_the_choice_is_still_made)
{
    app.remove_window("main");
    EXPECT_EQ(dispatch("set_server", { { "url", "corp.example" } })->value, json("https://corp.example"));
    EXPECT_EQ(entry_url(), "https://corp.example/app");
}

TEST_F(Server, the_saved_choice_reads_back_silently)
{
    struct Case {
        std::optional<std::string_view> content; // absent: no file
        std::optional<std::string_view> origin;
    };
    Case const cases[] {
        { "https://corp.example/", "https://corp.example/" },
        { "https://corp.example/\n", "https://corp.example/" },
        { "  http://10.0.0.5:8080/app\r\n", "http://10.0.0.5:8080/" },
        // An address with a path typed into the file by hand.
        { "corp.example/some/path", "https://corp.example/" },
        { "ftp://corp.example/", std::nullopt },
        { "no url here", std::nullopt },
        { "", std::nullopt },
        // Not UTF-8.
        { "https://corp.example/\xFF", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content.value_or("(no file)"));
        app.states().state<shell::CustomServer>().origin.set(std::nullopt);
        std::filesystem::remove(server_file());
        if (c.content)
            write_file(server_file(), *c.content);

        auto restored = shell::restore_saved_server(app);
        auto expected = c.origin ? std::optional(std::string(*c.origin)) : std::nullopt;
        EXPECT_EQ(restored ? std::optional(restored->serialize()) : std::nullopt, expected);
        EXPECT_EQ(chosen(), expected);
        // The file is never rewritten or removed at start-up.
        if (c.content)
            EXPECT_EQ(read_file(server_file()), *c.content);
        else
            EXPECT_FALSE(std::filesystem::exists(server_file()));
    }
}

// A read error used to escape the file stream as an exception and end the program at start-up, and a
// named pipe held it for good.
TEST_F(Server, a_folder_or_a_pipe_in_place_of_the_file_reads_back_as_no_choice)
{
    std::filesystem::create_directories(server_file());
    EXPECT_EQ(shell::restore_saved_server(app), std::nullopt);
    EXPECT_EQ(chosen(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(server_file()));

    std::filesystem::remove(server_file());
    ASSERT_EQ(::mkfifo(server_file().c_str(), 0600), 0);
    EXPECT_EQ(shell::restore_saved_server(app), std::nullopt);
    EXPECT_EQ(chosen(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_fifo(server_file()));
    // Choosing a server then does not write over the pipe either; the choice lasts for the run.
    auto answer = dispatch("set_server", { { "url", "corp.example" } });
    EXPECT_FALSE(answer->resolved);
    EXPECT_TRUE(std::filesystem::is_fifo(server_file()));
}

TEST_F(Server, a_write_killed_half_way_leaves_nothing_once_the_choice_is_read_back)
{
    (void)dispatch("set_server", { { "url", "corp.example" } });
    write_file(server_file().parent_path() / ".server.tmp", "https://half");
    write_file(server_file().parent_path() / ".server.tmp-Zz09aB", "https://half");
    EXPECT_EQ(shell::restore_saved_server(app), fake::parsed("https://corp.example/"));
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(server_file().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string> { "server" }));
}

TEST_F(Server, reload_target_keeps_allowed_pages_and_pages_on_the_entry_host)
{
    struct Case {
        std::string_view entry;
        std::optional<std::string_view> company_server;
        std::optional<std::string_view> current;
        std::string_view expected;
    };
    auto cloud_page = "https://" + context::builtin_config().cloud_hosts.at(1) + "/room/7";
    Case const cases[] {
        { "https://corp.example:8443/app", "https://corp.example:8443", "tenru://localhost/index.html", "tenru://localhost/index.html" },
        { "https://corp.example:8443/app", "https://corp.example:8443", "https://corp.example:8443/room/1", "https://corp.example:8443/room/1" },
        { "https://corp.example:8443/app", "https://corp.example:8443", cloud_page, cloud_page },
        { "https://corp.example:8443/app", "https://corp.example:8443", "https://elsewhere.example/", "https://corp.example:8443/app" },
        { "https://corp.example:8443/app", "https://corp.example:8443", std::nullopt, "https://corp.example:8443/app" },
        { "https://corp.example:8443/app", "https://corp.example:8443", "not a url", "https://corp.example:8443/app" },
        // A development entry page: its host and port keep the page whatever the scheme.
        { "http://localhost:5173/", std::nullopt, "http://localhost:5173/room", "http://localhost:5173/room" },
        { "http://localhost:5173/", std::nullopt, "https://localhost:5173/room", "https://localhost:5173/room" },
        { "http://localhost:5173/", std::nullopt, "http://localhost:5174/room", "http://localhost:5173/" },
        { "http://localhost:5173/", std::nullopt, "http://localhost/room", "http://localhost:5173/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.current.value_or("(no current URL)"));
        app.states().state<shell::AppUrl>().entry_url.set(parsed(c.entry));
        app.states().state<shell::CustomServer>().origin.set(c.company_server ? std::optional(parsed(*c.company_server)) : std::nullopt);
        main->set_current_url(c.current ? std::optional(std::string(*c.current)) : std::nullopt);
        EXPECT_EQ(shell::reload_target(app, *main).serialize(), c.expected);
    }
}

TEST(ReloadTarget, falls_back_to_the_cloud_without_an_entry_page)
{
    fake::FakeApp app;
    auto main = app.add_window("main");
    main->set_current_url("https://elsewhere.example/");
    EXPECT_EQ(shell::reload_target(app, *main).serialize(), shell::cloud_app_url());
}

}
