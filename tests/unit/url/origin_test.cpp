#include <gtest/gtest.h>

#include "url/url.h"

namespace {

url::Url parsed(std::string_view text)
{
    auto result = url::parse(text);
    EXPECT_TRUE(result.has_value()) << text;
    return result.value_or(url::Url {});
}

TEST(SameOrigin, compares_scheme_host_text_and_port_or_default)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    Case const cases[] = {
        { "https://tenru.chat/app?x#y", "https://tenru.chat/other", true },
        { "https://tenru.chat:443/", "https://tenru.chat/", true },
        { "HTTPS://TENRU.chat/", "https://tenru.chat/", true },
        { "http://tenru.chat:443/", "https://tenru.chat/", false },
        { "http://tenru.chat/", "https://tenru.chat/", false },
        // Hosts that differ only in a leading www label are different origins.
        { "https://www.tenru.chat/", "https://tenru.chat/", false },
        { "https://chat.example:8443/", "https://chat.example/", false },
        { "http://chat.example:80/", "http://chat.example/", true },
        { "https://user:secret@tenru.chat/", "https://tenru.chat/", true },
        // Without a default port or a host, the rule still compares: two data URLs are the same origin.
        { "data:text/plain,a", "data:text/html,b", true },
        { "custom://host/", "custom:opaque", false },
        { "file:///a", "file:///b", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(url::same_origin(parsed(c.a), parsed(c.b)), c.same);
        EXPECT_EQ(url::same_origin(parsed(c.b), parsed(c.a)), c.same);
    }
}

TEST(UrlOrigin, serialises_tuple_origins_and_null_for_the_rest)
{
    struct Case {
        std::string_view input;
        std::string_view origin;
    };
    Case const cases[] = {
        { "https://tenru.chat/app", "https://tenru.chat" },
        { "http://127.0.0.1:8899/x", "http://127.0.0.1:8899" },
        { "blob:https://tenru.chat/1234", "https://tenru.chat" },
        { "blob:data:text/plain,x", "null" },
        { "data:text/plain,x", "null" },
        { "file:///tmp/x", "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parsed(c.input).serialize_origin(), c.origin);
    }
}

TEST(UrlPath, gives_the_last_segment_as_written)
{
    struct Case {
        std::string_view input;
        std::optional<std::string_view> last;
    };
    Case const cases[] = {
        { "https://tenru.chat/files/a%20b.txt?x=1", "a%20b.txt" },
        { "https://tenru.chat/files/", "" },
        { "https://tenru.chat", "" },
        { "data:text/plain,hello", std::nullopt },
        { "blob:https://tenru.chat/1234", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto last = parsed(c.input).last_path_segment();
        EXPECT_EQ(last.has_value(), c.last.has_value());
        if (last && c.last) {
            EXPECT_EQ(*last, *c.last);
        }
    }
}

TEST(UrlSetPort, keeps_an_explicit_port_and_drops_the_default)
{
    auto server = parsed("https://chat.example/");
    EXPECT_TRUE(server.set_port(std::optional<std::uint16_t>(8443)));
    EXPECT_EQ(server.serialize(), "https://chat.example:8443/");
    EXPECT_TRUE(server.set_port(std::optional<std::uint16_t>(443)));
    EXPECT_EQ(server.serialize(), "https://chat.example/");
    EXPECT_FALSE(server.set_port("port"));
    auto file = parsed("file:///tmp/x");
    EXPECT_FALSE(file.set_port(std::optional<std::uint16_t>(8080)));
    EXPECT_EQ(file.serialize(), "file:///tmp/x");
}

}
