#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "context/config.h"
#include "fake/fake_platform.h"
#include "fake/test_support.h"
#include "main/navigation.h"
#include "main/states.h"

namespace {

using fake::parsed;

std::string const& cloud_host(std::size_t index) { return context::builtin_config().cloud_hosts.at(index); }

std::string upper(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class Navigation : public ::testing::Test {
protected:
    Navigation() { app.states().manage(std::make_shared<shell::CustomServer>()); }

    void choose_company_server(std::optional<std::string> const& origin)
    {
        app.states().state<shell::CustomServer>().origin.set(origin ? std::optional(parsed(*origin)) : std::nullopt);
    }

    fake::FakeApp app;
};

TEST(SameOrigin, compares_scheme_host_and_port_or_default)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    Case const cases[] {
        { "https://a.example/x?q#f", "https://a.example/y", true },
        { "https://user:pw@a.example/", "https://a.example/", true },
        { "https://a.example:443/", "https://a.example/", true },
        { "https://a.example:8443/", "https://a.example/", false },
        { "http://a.example/", "https://a.example/", false },
        { "https://www.a.example/", "https://a.example/", false },
        { "https://A.EXAMPLE/", "https://a.example/", true },
        // Neither a host nor a default port: the rule still calls them the same.
        { "data:text/plain,a", "data:text/plain,b", true },
        // An empty host is a host; no host is none.
        { "file:///a", "file:/a", true },
        { "foo://h/a", "foo:/a", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + std::string(c.b));
        EXPECT_EQ(shell::same_origin(parsed(c.a), parsed(c.b)), c.same);
        EXPECT_EQ(shell::same_origin(parsed(c.b), parsed(c.a)), c.same);
    }
}

TEST(GoogleSignInHost, matches_whole_hosts_and_sub_domains_only)
{
    auto const& config = context::builtin_config();
    ASSERT_EQ(config.google_sign_in_hosts.size(), 2u);
    ASSERT_EQ(config.google_sign_in_suffixes.size(), 3u);
    for (auto const& host : config.google_sign_in_hosts) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(shell::is_google_sign_in_host(host));
        EXPECT_FALSE(shell::is_google_sign_in_host(host + ".evil.example"));
    }
    for (auto const& suffix : config.google_sign_in_suffixes) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(suffix.starts_with("."));
        EXPECT_TRUE(shell::is_google_sign_in_host("sub" + suffix));
        // The bare domain and a look-alike that merely ends with its letters.
        EXPECT_FALSE(shell::is_google_sign_in_host(suffix.substr(1)));
        EXPECT_FALSE(shell::is_google_sign_in_host("evil" + suffix.substr(1)));
        EXPECT_FALSE(shell::is_google_sign_in_host("sub" + suffix + ".evil.example"));
    }
    EXPECT_FALSE(shell::is_google_sign_in_host(""));
}

TEST_F(Navigation, allowed_urls_follow_scheme_host_and_company_server)
{
    struct Case {
        std::string address;
        std::optional<std::string> company_server;
        bool allowed;
    };
    auto google = context::builtin_config().google_sign_in_suffixes.at(0); // ".google.com" or the like
    std::vector<Case> const cases {
        { "about:blank", std::nullopt, true },
        { "data:text/html,<p>hi</p>", std::nullopt, true },
        // A blob document at the top is judged by the origin it carries.
        { "blob:https://elsewhere.example/0b1c", std::nullopt, false },
        { "blob:https://corp.example:8443/0b1c", "https://corp.example:8443", true },
        { "tenru://localhost/index.html", std::nullopt, true },
        { "tenru://any-host/deep/path", std::nullopt, true },
        // The assets are served under the internal scheme only; a name under localhost is any loopback server.
        { "http://tenru.localhost/x", std::nullopt, false },
        { "http://tenru.localhost:1234/x", std::nullopt, false },
        { "https://tenru.localhost/x", std::nullopt, false },
        { "http://elsewhere.example/", std::nullopt, false },
        { "https://" + cloud_host(0) + "/app", std::nullopt, true },
        { "https://" + cloud_host(1) + ":8443/app", std::nullopt, true },
        { "https://" + cloud_host(2) + "/", std::nullopt, true },
        { "http://" + cloud_host(0) + "/app", std::nullopt, false },
        { "https://sub." + cloud_host(0) + "/", std::nullopt, false },
        // Capitals in a typed host are already folded by the parser.
        { "https://" + upper(cloud_host(0)) + "/", std::nullopt, true },
        { "https://accounts" + google + "/signin", std::nullopt, true },
        { "https://" + google.substr(1) + "/", std::nullopt, false },
        { "http://accounts" + google + "/signin", std::nullopt, false },
        { "https://corp.example:8443/app", std::nullopt, false },
        { "https://corp.example:8443/app", "https://corp.example:8443", true },
        { "https://corp.example/app", "https://corp.example:8443", false },
        { "http://corp.example:8443/app", "https://corp.example:8443", false },
        { "http://corp.example:80/app", "http://corp.example", true },
        // Over http a cloud host passes only as the company server itself.
        { "http://" + cloud_host(0) + "/app", "http://" + cloud_host(0), true },
        { "mailto:someone@example.com", std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        choose_company_server(c.company_server);
        EXPECT_EQ(shell::is_allowed_url(app, parsed(c.address)), c.allowed);
    }
}

TEST(NavigationPolicy, without_the_company_server_state_nothing_counts_as_chosen)
{
    fake::FakeApp bare;
    EXPECT_FALSE(shell::is_allowed_url(bare, parsed("https://corp.example/")));
    EXPECT_TRUE(shell::is_allowed_url(bare, parsed("about:blank")));
}

using context::NavigationVerdict;

// The policy only judges: whatever it says of an address, the platform carries out, so it must never
// reach the opener itself (the view would hand a refusal to the desktop twice).
TEST_F(Navigation, the_policy_gives_verdicts_and_opens_nothing)
{
    struct Case {
        std::string_view address;
        NavigationVerdict verdict;
    };
    shell::NavigationHandler handler { &app, "localhost", 1420 };
    Case const cases[] {
        { "http://localhost:1420/", NavigationVerdict::Load },
        // In development mode the scheme is not compared on the development host and port.
        { "https://localhost:1420/app", NavigationVerdict::Load },
        { "ws://localhost:1420/", NavigationVerdict::Load },
        { "about:blank", NavigationVerdict::Load },
        { "http://localhost:1421/", NavigationVerdict::HandToDesktop },
        { "http://127.0.0.1:1420/", NavigationVerdict::HandToDesktop },
        { "mailto:someone@example.com", NavigationVerdict::HandToDesktop },
        { "https://elsewhere.example/a?b#c", NavigationVerdict::HandToDesktop },
        // Another program's scheme is no address for the desktop at all.
        { "smb://files.example/share", NavigationVerdict::Refuse },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(shell::navigation_verdict(handler, parsed(c.address)), c.verdict);
    }
    EXPECT_TRUE(app.opener().opened().empty());

    // Outside development mode the same host is an outside address.
    shell::NavigationHandler plain { &app, std::nullopt, std::nullopt };
    EXPECT_EQ(shell::navigation_verdict(plain, parsed("http://localhost:1420/")), NavigationVerdict::HandToDesktop);
    EXPECT_TRUE(app.opener().opened().empty());
}

TEST_F(Navigation, development_url_with_a_default_port_or_no_port)
{
    shell::NavigationHandler https_dev { &app, "dev.example", 443 };
    EXPECT_EQ(shell::navigation_verdict(https_dev, parsed("https://dev.example/")), NavigationVerdict::Load);
    EXPECT_NE(shell::navigation_verdict(https_dev, parsed("http://dev.example/")), NavigationVerdict::Load);

    // A development URL without a host: an address must itself have a host to count as on it.
    shell::NavigationHandler hostless { &app, "", std::nullopt };
    EXPECT_NE(shell::navigation_verdict(hostless, parsed("localhost:5173")), NavigationVerdict::Load);
    EXPECT_NE(shell::navigation_verdict(hostless, parsed("tel:+821012345678")), NavigationVerdict::Load);
}

TEST_F(Navigation, a_refused_blob_document_is_dropped_not_handed_to_the_desktop)
{
    shell::NavigationHandler handler { &app, "127.0.0.1", 8899 };
    EXPECT_EQ(shell::navigation_verdict(handler, parsed("blob:http://127.0.0.1:8898/0b1c")), NavigationVerdict::Refuse);
    EXPECT_EQ(shell::navigation_verdict(handler, parsed("blob:http://127.0.0.1:8899/0b1c")), NavigationVerdict::Load);
}

TEST_F(Navigation, the_inputs_follow_the_chosen_server_and_the_development_address)
{
    shell::NavigationHandler handler { &app, "", std::nullopt };
    choose_company_server("https://corp.example");
    auto inputs = shell::navigation_inputs(handler);
    EXPECT_EQ(inputs.server, parsed("https://corp.example"));
    EXPECT_EQ(inputs.development, (context::DevelopmentAddress { "", std::nullopt }));
    choose_company_server(std::nullopt);
    EXPECT_EQ(shell::navigation_inputs(handler).server, std::nullopt);
    shell::NavigationHandler plain { &app, std::nullopt, std::nullopt };
    EXPECT_EQ(shell::navigation_inputs(plain).development, std::nullopt);
}

TEST_F(Navigation, a_cleared_company_server_is_refused_at_the_next_navigation)
{
    shell::NavigationHandler handler { &app, std::nullopt, std::nullopt };
    choose_company_server("https://corp.example");
    EXPECT_EQ(shell::navigation_verdict(handler, parsed("https://corp.example/app")), NavigationVerdict::Load);
    choose_company_server(std::nullopt);
    EXPECT_EQ(shell::navigation_verdict(handler, parsed("https://corp.example/app")), NavigationVerdict::HandToDesktop);
}

}
