/*
 * Checks the grant a custom chat server receives: `custom_server_grant_json` must produce an exact
 * JSON text for each HTTP origin and refuse other schemes, and `grant_custom_server` must add that
 * grant to the app's access authority so remote pages of that one origin pass command checks. The
 * fixture builds the built-in access table, hands the authority to the fake app, and then asks it
 * directly whether a page may call a command. Grants made within one test build up, so later
 * checks run with every earlier grant still active.
 */
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "context/access.h"
#include "fake/fake_platform.h"
#include "fake/test_support.h"
#include "main/grant.h"

namespace {

using fake::parsed;

using context::CallingPage;

std::string expected_grant(std::string_view identifier, std::string_view origin)
{
    return R"({"description":"회사 서버(온프렘) 화면이 셸 명령을 부를 수 있게","identifier":")" + std::string { identifier }
        + R"(","permissions":["core:default","core:window:allow-start-dragging","allow-alive","allow-set-badge",)"
          R"("allow-notify-msg","allow-open-external","allow-open-preview","allow-expect-download",)"
          R"("allow-update-check","allow-update-install","allow-set-server","allow-get-server",)"
          R"("allow-clear-server"],"remote":{"urls":[")"
        + std::string { origin } + R"(/*",")" + std::string { origin } + R"("]},"windows":["main","preview"]})";
}

TEST(CustomServerGrant, writes_the_exact_grant_text)
{
    struct Case {
        std::string_view server;
        std::string_view identifier;
        std::string_view origin;
    };
    // The identifier is "custom-server-" plus the host with its dots turned into dashes, for
    // example "chat.acme.example" gives "custom-server-chat-acme-example". A port is dropped from
    // the identifier.
    constexpr Case cases[] = {
        // The default port is not in the origin text.
        { "https://chat.acme.example/", "custom-server-chat-acme-example", "https://chat.acme.example" },
        // A non-default port is in both remote URL texts but not in the identifier.
        { "https://chat.acme.example:8443/", "custom-server-chat-acme-example", "https://chat.acme.example:8443" },
        { "http://10.0.0.5/", "custom-server-10-0-0-5", "http://10.0.0.5" },
        { "http://192.168.1.20:8080/", "custom-server-192-168-1-20", "http://192.168.1.20:8080" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.server);
        auto text = shell::custom_server_grant_json(parsed(c.server));
        // Stops this case before dereferencing a result that holds an error.
        ASSERT_TRUE(text.is_ok()) << text.error();
        EXPECT_EQ(*text, expected_grant(c.identifier, c.origin));
    }
}

TEST(CustomServerGrant, refuses_servers_that_are_no_http_origin)
{
    // Only http and https origins are accepted; each of these must fail.
    constexpr std::string_view cases[] = { "ftp://files.example/", "file:///srv/app", "mailto:someone@example.com" };
    for (auto server : cases) {
        SCOPED_TRACE(server);
        auto text = shell::custom_server_grant_json(parsed(server));
        ASSERT_TRUE(text.is_error());
        // A refusal must also say why.
        EXPECT_FALSE(text.error().empty());
    }
}

class GrantCustomServer : public ::testing::Test {
protected:
    // An assertion here ends the test if the built-in table cannot be built. The authority is set
    // on the app so that `grant_custom_server` adds to it.
    void SetUp() override
    {
        auto manifests = context::build_manifest_map();
        auto table = context::build_builtin_access_table(manifests);
        ASSERT_TRUE(table.is_ok());
        m_authority = std::make_shared<context::AccessAuthority>(std::move(manifests), std::move(*table), true);
        m_app.set_access_authority(m_authority);
    }

    bool admitted(std::string_view key, std::string_view window, std::string url) const
    {
        // The window name is passed for both window arguments, and the page is always treated as
        // remote with the given URL.
        return m_authority->check_command_access(key, window, window, CallingPage { CallingPage::Kind::Remote, std::move(url) });
    }

    // Counts the grants listed for one command key; `at` throws if the key has none.
    std::size_t grants_of(std::string const& key) const { return m_authority->table_snapshot().allowed.at(key).size(); }

    fake::FakeApp m_app;
    std::shared_ptr<context::AccessAuthority> m_authority;
};

TEST_F(GrantCustomServer, admits_the_server_pages_from_the_moment_it_returns)
{
    EXPECT_FALSE(admitted("set_server", "main", "https://chat.acme.example/app"));
    shell::grant_custom_server(m_app, parsed("https://chat.acme.example/"));
    EXPECT_EQ(grants_of("alive"), 7u);
    // The check passes right after the call returns, with no restart or reload in between.
    EXPECT_TRUE(admitted("set_server", "main", "https://chat.acme.example/app"));
    EXPECT_TRUE(admitted("plugin:window|start_dragging", "preview", "https://chat.acme.example/deep/path?q#f"));
    // Another port or another scheme is another origin and stays refused.
    EXPECT_FALSE(admitted("alive", "main", "https://chat.acme.example:8443/app"));
    EXPECT_FALSE(admitted("alive", "main", "http://chat.acme.example/app"));
}

TEST_F(GrantCustomServer, two_ports_of_one_host_are_granted_side_by_side)
{
    shell::grant_custom_server(m_app, parsed("https://chat.acme.example/"));
    shell::grant_custom_server(m_app, parsed("https://chat.acme.example:8443/"));
    // The second grant raises the count by three, so the grant for the other port stays in place.
    EXPECT_EQ(grants_of("alive"), 10u);
    EXPECT_TRUE(admitted("alive", "main", "https://chat.acme.example/app"));
    EXPECT_TRUE(admitted("alive", "main", "https://chat.acme.example:8443/app"));
    EXPECT_FALSE(admitted("alive", "main", "https://chat.acme.example:9443/app"));
}

}

namespace {

// Hosts may hold characters that URL patterns reserve; they are written escaped, so the grant's texts name
// that one host. In the JSON the escaping backslash is itself escaped.
TEST(CustomServerGrant, escapes_pattern_characters_of_the_host)
{
    auto text = shell::custom_server_grant_json(parsed("https://a*b.example/"));
    ASSERT_TRUE(text.is_ok()) << text.error();
    // The identifier keeps "*" as written; in the pattern it is escaped, and JSON doubles that
    // backslash.
    EXPECT_EQ(*text, expected_grant("custom-server-a*b-example", R"(https://a\\*b.example)"));

    text = shell::custom_server_grant_json(parsed("http://[::1]:8080/"));
    ASSERT_TRUE(text.is_ok()) << text.error();
    // The IPv6 colons are escaped in the origin, while the identifier keeps the brackets and drops
    // the port.
    EXPECT_EQ(*text, expected_grant("custom-server-[::1]", R"(http://[\\:\\:1]:8080)"));
}

TEST_F(GrantCustomServer, grants_no_more_than_the_one_origin_whatever_its_host)
{
    struct Case {
        std::string_view server;
        std::string_view own_page;
        std::vector<std::string_view> other_pages;
    };
    // Each other page is one the host would match if its characters were read as a pattern, for
    // example "a*b" matching "axyzb" or "a+b" matching "aab". None of them may be admitted.
    Case const cases[] = {
        { "https://a*b.example/", "https://a*b.example/app", { "https://axyzb.example/app", "https://ab.example/" } },
        { "https://a+b.example/", "https://a+b.example/app", { "https://aab.example/app", "https://aaab.example/" } },
        { "https://a(b).example/", "https://a(b).example/app", { "https://ab.example/app" } },
        { "https://a{b}.example/", "https://a{b}.example/app", { "https://ab.example/app" } },
        { "http://[::1]:8080/", "http://[::1]:8080/app?x#y", { "http://[::2]:8080/", "http://[::1]:8081/", "http://[::1]/", "http://127.0.0.1:8080/" } },
        { "https://[2001:db8::1]/", "https://[2001:db8::1]/app", { "https://[2001:db8::2]/", "https://[2001:db8::1]:8443/" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.server);
        shell::grant_custom_server(m_app, parsed(c.server));
        EXPECT_TRUE(admitted("alive", "main", std::string { c.own_page }));
        for (auto other : c.other_pages)
            EXPECT_FALSE(admitted("alive", "main", std::string { other })) << other;
    }
}

}
