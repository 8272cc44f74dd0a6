#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/page_rules.h"

namespace {

using platform::NavigationRequestStep;
using platform::UserGesture;

TEST(CallingPage, is_local_only_for_documents_of_the_internal_origin)
{
    struct Case {
        std::string_view document_url;
        bool local;
    };
    Case const cases[] {
        { "tenru://localhost/index.html", true },
        { "tenru://localhost", true },
        { "tenru://localhost?q", true },
        { "tenru://localhost#f", true },
        // A longer host that begins with the internal one is another origin.
        { "tenru://localhost.example/index.html", false },
        { "tenru://localhost:1/index.html", false },
        { "http://tenru.localhost/index.html", false },
        { "http://127.0.0.1:8899/", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.document_url);
        auto page = platform::calling_page_for(c.document_url);
        EXPECT_EQ(page.kind == context::CallingPage::Kind::Local, c.local);
        // A remote page is judged by the whole URL of its own document.
        EXPECT_EQ(page.url, c.local ? std::string() : std::string(c.document_url));
    }
}

TEST(NavigationRules, schemes_the_web_view_loads)
{
    struct Case {
        std::string_view uri;
        bool loaded;
    };
    Case const cases[] {
        { "https://example.com/", true },
        { "HTTP://example.com/", true },
        { "tenru://localhost/index.html", true },
        { "about:blank", true },
        { "data:text/html,x", true },
        { "blob:https://example.com/1", true },
        { "javascript:void(0)", true },
        { "mailto:someone@example.com", false },
        { "tel:+4912345", false },
        { "someapp:open?file=/etc/passwd", false },
        { "no scheme at all", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(platform::is_loaded_in_web_view(c.uri), c.loaded);
    }
}

TEST(NavigationRules, an_address_the_web_view_does_not_load_reaches_the_policy_only_on_a_gesture)
{
    struct Case {
        std::string_view uri;
        UserGesture gesture;
        NavigationRequestStep step;
    };
    Case const cases[] {
        // Loaded addresses are judged when their top-level load starts, whoever asked.
        { "https://elsewhere.example/", UserGesture::No, NavigationRequestStep::Load },
        { "https://elsewhere.example/", UserGesture::Yes, NavigationRequestStep::Load },
        // A frame's src, a meta refresh or a script navigation: nobody clicked, nothing is started.
        { "someapp:run", UserGesture::No, NavigationRequestStep::Drop },
        { "mailto:someone@example.com", UserGesture::No, NavigationRequestStep::Drop },
        { "tel:+4912345", UserGesture::No, NavigationRequestStep::Drop },
        // A person's click on a mail link.
        { "mailto:someone@example.com", UserGesture::Yes, NavigationRequestStep::AskPolicy },
        { "tel:+4912345", UserGesture::Yes, NavigationRequestStep::AskPolicy },
        // Another program's address goes nowhere, clicked or not.
        { "someapp:run", UserGesture::Yes, NavigationRequestStep::Drop },
        { "smb://files.example/share", UserGesture::Yes, NavigationRequestStep::Drop },
        { "ftp://files.example/file", UserGesture::Yes, NavigationRequestStep::Drop },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(platform::step_for_navigation_request(c.uri, c.gesture), c.step);
    }
}

}
