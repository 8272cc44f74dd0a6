/*
 * Checks how a top-level navigation in the web view is judged. context::judge_top_level_address
 * returns Load, HandToDesktop or Refuse from the address and NavigationInputs, which hold an
 * optional company server origin and an optional development address. context::may_hand_to_desktop
 * decides only from the address text and whether a user gesture came with it. The first test
 * judges each address twice, once parsed and once as raw text, and expects the same verdict.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/config.h"
#include "context/navigation_rule.h"

namespace {

using context::DevelopmentAddress;
using context::NavigationInputs;
using context::NavigationVerdict;

// When parsing fails, the failure is recorded and a default Url is returned, so the loop still
// reaches its other cases.
url::Url parsed(std::string_view text)
{
    auto url = url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(url::Url {});
}

// at(0) throws if the built-in configuration lists no cloud hosts.
std::string const& cloud_host() { return context::builtin_config().cloud_hosts.at(0); }

TEST(NavigationRule, verdicts_tell_a_page_kept_from_an_address_for_the_desktop)
{
    struct Case {
        std::string address;
        std::optional<std::string> server;
        NavigationVerdict verdict;
    };
    auto const company = std::optional<std::string>("https://corp.example:8443");
    std::vector<Case> const cases {
        { "about:blank", std::nullopt, NavigationVerdict::Load },
        { "tenru://localhost/index.html", std::nullopt, NavigationVerdict::Load },
        { "https://" + cloud_host() + "/app", std::nullopt, NavigationVerdict::Load },
        { "https://corp.example:8443/app", company, NavigationVerdict::Load },
        { "https://corp.example:8443/app", std::nullopt, NavigationVerdict::HandToDesktop },
        { "mailto:someone@example.com", company, NavigationVerdict::HandToDesktop },
        // A blob document has the origin of the address in its path: shown only where that would be.
        { "blob:https://corp.example:8443/0b1c", company, NavigationVerdict::Load },
        { "blob:https://" + cloud_host() + "/0b1c", std::nullopt, NavigationVerdict::Load },
        { "blob:https://corp.example:8443/0b1c", std::nullopt, NavigationVerdict::Refuse },
        { "blob:https://corp.example/0b1c", company, NavigationVerdict::Refuse },
        { "blob:https://elsewhere.example/0b1c", company, NavigationVerdict::Refuse },
        // Blob addresses whose origin is opaque, even where the path names an admitted scheme.
        { "blob:tenru://localhost/0b1c", std::nullopt, NavigationVerdict::Refuse },
        { "blob:about:blank", std::nullopt, NavigationVerdict::Refuse },
        { "blob:not an address", std::nullopt, NavigationVerdict::Refuse },
        { "data:text/html,<p>hi</p>", company, NavigationVerdict::Load },
        // Only web, mail and phone addresses are for the desktop; another program's is only kept out.
        { "tel:+4912345", std::nullopt, NavigationVerdict::HandToDesktop },
        { "http://tenru.localhost:8080/", std::nullopt, NavigationVerdict::HandToDesktop },
        { "smb://files.example/share", std::nullopt, NavigationVerdict::Refuse },
        { "ftp://files.example/file", std::nullopt, NavigationVerdict::Refuse },
        { "file:///etc/passwd", std::nullopt, NavigationVerdict::Refuse },
        { "x-tenru-test:payload", company, NavigationVerdict::Refuse },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        NavigationInputs inputs { c.server ? std::optional(parsed(*c.server)) : std::nullopt, std::nullopt };
        EXPECT_EQ(context::judge_top_level_address(parsed(c.address), inputs), c.verdict);
        // The web view's own text of the address is judged the same.
        EXPECT_EQ(context::judge_top_level_address(std::string_view(c.address), inputs), c.verdict);
    }
}

TEST(NavigationRule, the_development_address_admits_every_scheme_on_its_host_and_port)
{
    NavigationInputs inputs { std::nullopt, DevelopmentAddress { "127.0.0.1", 8899 } };
    struct Case {
        std::string_view address;
        NavigationVerdict verdict;
    };
    Case const cases[] {
        { "http://127.0.0.1:8899/", NavigationVerdict::Load },
        { "ws://127.0.0.1:8899/", NavigationVerdict::Load },
        { "sftp://127.0.0.1:8898/", NavigationVerdict::Refuse },
        { "http://127.0.0.1:8898/", NavigationVerdict::HandToDesktop },
        { "blob:http://127.0.0.1:8899/0b1c", NavigationVerdict::Load },
        { "blob:http://127.0.0.1:8898/0b1c", NavigationVerdict::Refuse },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(context::judge_top_level_address(parsed(c.address), inputs), c.verdict);
    }
}

// http and https go to the desktop in any letter case and without a gesture. mailto and tel need a
// gesture. A bare "mailto" with no colon, the empty text, and every other scheme, including the
// app's own tenru, never go.
TEST(NavigationRule, only_web_mail_and_phone_addresses_go_to_the_desktop_and_mail_and_phone_only_when_asked_for)
{
    using context::UserGesture;
    struct Case {
        std::string_view address;
        bool without_gesture;
        bool with_gesture;
    };
    Case const cases[] {
        { "https://example.com/", true, true },
        { "HTTP://example.com/", true, true },
        { "mailto:someone@example.com", false, true },
        { "tel:+4912345", false, true },
        { "smb://files.example/share", false, false },
        { "sftp://files.example/", false, false },
        { "ssh://files.example", false, false },
        { "ftp://files.example/file", false, false },
        { "davs://files.example/", false, false },
        { "vnc://screen.example", false, false },
        { "help:gnome-help", false, false },
        { "trash:///", false, false },
        { "jar:file:///tmp/x.jar!/a", false, false },
        { "file:///etc/passwd", false, false },
        { "x-tenru-test:payload", false, false },
        { "tenru://localhost/index.html", false, false },
        { "javascript:alert(1)", false, false },
        { "mailto", false, false },
        { "", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(context::may_hand_to_desktop(c.address, UserGesture::No), c.without_gesture);
        EXPECT_EQ(context::may_hand_to_desktop(c.address, UserGesture::Yes), c.with_gesture);
    }
}

// The space makes the text fail to parse, so it can be neither loaded nor handed on.
TEST(NavigationRule, a_text_that_is_no_address_is_refused_and_not_handed_on)
{
    // Default-constructed inputs: no company server and no development address.
    NavigationInputs const none;
    EXPECT_EQ(context::judge_top_level_address(std::string_view("https://exa mple.com/"), none), NavigationVerdict::Refuse);
    EXPECT_EQ(context::judge_top_level_address(std::string_view(""), none), NavigationVerdict::Refuse);
}

}
