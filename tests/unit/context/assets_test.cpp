/*
 * Tests lookup, listing and request resolution over Brotli-compressed asset tables. get_asset
 * decompresses an entry on demand and gives absent for any stream that is cut short, damaged or
 * followed by extra bytes. Fixture builds a private AssetMap from data compressed here, so
 * fallbacks, damaged streams and large outputs can be exercised apart from the single embedded
 * start page. resolve_asset_request turns a URL into a key and tries, in order, the exact key, the
 * key plus ".html", the folder's index.html and finally the start page. When even the start page
 * fails, it returns an error naming the decoded relative path.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/assets.h"

namespace {

using context::AssetEntry;
using context::AssetMap;

// The uncompressed source of the start page, used as the reference that each decoded copy is
// compared with.
std::vector<std::uint8_t> start_page_source()
{
    std::ifstream stream(std::string(TENRU_SOURCE_DIR) + "/boot/index.html", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> compress(std::string_view plain)
{
    // The buffer is sized to the encoder's upper bound, so one call suffices; size goes in as the
    // capacity and comes back as the bytes written, which resize then trims to.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
    size_t size = out.size();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
        plain.size(), reinterpret_cast<std::uint8_t const*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string text_of(std::vector<std::uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A small table of our own, so the fallbacks can be told apart by their content.
struct Fixture {
    // keys and stored own the bytes, while entries holds views into them that map() rebuilds.
    std::vector<std::string> keys;
    std::vector<std::vector<std::uint8_t>> stored;
    std::vector<AssetEntry> entries;

    void add(std::string key, std::vector<std::uint8_t> bytes)
    {
        keys.push_back(std::move(key));
        stored.push_back(std::move(bytes));
    }
    // entries is kept as a member so the views handed to the returned map stay valid after map()
    // returns; the two empty fields are the common and per-page hash lists.
    AssetMap map()
    {
        entries.clear();
        for (size_t i = 0; i < keys.size(); ++i)
            entries.push_back({ keys[i], stored[i] });
        return AssetMap { entries, {}, {} };
    }
};

TEST(EmbeddedAssets, start_page_decompresses_to_the_file_in_boot)
{
    auto map = context::embedded_asset_map();
    auto page = context::get_asset(map, "/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, start_page_source());
    EXPECT_TRUE(text_of(*page).starts_with("<!DOCTYPE html>"));
}

TEST(EmbeddedAssets, keys_are_compared_byte_for_byte)
{
    auto map = context::embedded_asset_map();
    // get_asset does no normalisation, so a missing leading slash, a changed case, a trailing
    // slash, a percent-escape, a missing extension or an empty key all miss.
    for (auto key : { "index.html", "/INDEX.HTML", "/index.html/", "/%69ndex.html", "/index", "" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(context::get_asset(map, key).has_value());
    }
}

TEST(EmbeddedAssets, lists_its_one_entry_with_the_stored_bytes_borrowed)
{
    auto map = context::embedded_asset_map();
    auto assets = context::list_assets(map);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].first, "/index.html");
    // The same data pointer shows that listing lends out the stored compressed bytes instead of
    // decompressing them.
    EXPECT_EQ(assets[0].second.data(), map.entries[0].stored.data());
    EXPECT_EQ(assets[0].second.size(), map.entries[0].stored.size());
    // Stored compressed: smaller than the page itself.
    EXPECT_LT(assets[0].second.size(), start_page_source().size());
    // The embedded map carries no hashes at all, so the list is empty.
    EXPECT_TRUE(context::page_hashes(map, "/index.html").empty());
}

TEST(EmbeddedAssets, page_hashes_yield_the_common_hashes_then_the_pages_own)
{
    std::array<std::string_view, 1> common { "'sha256-common'" };
    std::array<std::string_view, 2> own { "'sha256-a'", "'sha256-b'" };
    std::array<std::pair<std::string_view, std::span<std::string_view const>>, 1> pages { { { "/index.html", own } } };
    // Fields in order: entries, common hashes, per-page hashes.
    AssetMap map { {}, common, pages };
    EXPECT_EQ(context::page_hashes(map, "/index.html"),
        (std::vector<std::string_view> { "'sha256-common'", "'sha256-a'", "'sha256-b'" }));
    // A page with no entry of its own still gets the common hashes.
    EXPECT_EQ(context::page_hashes(map, "/other.html"), (std::vector<std::string_view> { "'sha256-common'" }));
}

// A stream cut anywhere before its end must never hand out the part that was decoded.
TEST(EmbeddedAssets, a_cut_short_stream_gives_absent_at_every_length)
{
    auto stored = context::embedded_asset_map().entries[0].stored;
    // Every proper prefix, from empty up to one byte short of the whole stream.
    for (size_t length = 0; length < stored.size(); ++length) {
        AssetEntry entry { "/index.html", stored.first(length) };
        AssetMap map { { &entry, 1 }, {}, {} };
        ASSERT_FALSE(context::get_asset(map, "/index.html").has_value()) << "cut at " << length;
    }
}

TEST(EmbeddedAssets, damaged_or_overlong_streams_give_absent)
{
    Fixture fixture;
    auto damaged = compress(std::string(10000, 'x') + "tail");
    // Flips every bit of one byte in the middle of the stream.
    damaged[damaged.size() / 2] ^= 0xFF;
    fixture.add("/damaged", damaged);
    auto overlong = compress("page");
    // One zero byte after a complete stream must also fail, so decoding must use up the input
    // exactly.
    overlong.push_back(0);
    fixture.add("/overlong", overlong);
    // Not a Brotli stream at all.
    fixture.add("/garbage", { 0xFF, 0xFF, 0xFF, 0xFF });
    auto map = fixture.map();
    for (auto key : { "/damaged", "/overlong", "/garbage" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(context::get_asset(map, key).has_value());
    }
}

TEST(EmbeddedAssets, decodes_pages_larger_than_one_buffer)
{
    std::string plain;
    // Appends multiples of 7919 with commas, for example "0,7919,15838,", until the text reaches
    // 100000 characters.
    for (int i = 0; plain.size() < 100000; ++i)
        plain += std::to_string(i * 7919) + ",";
    Fixture fixture;
    fixture.add("/big", compress(plain));
    auto map = fixture.map();
    auto decoded = context::get_asset(map, "/big");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(text_of(*decoded), plain);
}

TEST(ResolveAssetRequest, every_request_of_the_internal_origin_reaches_the_start_page)
{
    auto map = context::embedded_asset_map();
    auto page = start_page_source();
    // The embedded map holds only the start page, so every URL here falls through to it.
    for (auto url : {
             "tenru://localhost",
             "tenru://localhost/",
             "tenru://localhost/index",
             "tenru://localhost/index.html",
             "tenru://localhost/index.html/",
             "tenru://localhost/%69ndex.html",
             "tenru://localhost/index.html?server=1",
             "tenru://localhost/index.html#top",
             "tenru://localhost/favicon.ico",
             "tenru://localhost/app/deep/path",
             // Not the internal origin: treated as the empty path.
             "https://tenru.chat/index.html",
             "",
         }) {
        SCOPED_TRACE(url);
        auto response = context::resolve_asset_request(map, url);
        ASSERT_TRUE(response.is_ok());
        EXPECT_EQ(response->key, "/index.html");
        EXPECT_TRUE(response->is_html);
        EXPECT_EQ(response->body, page);
    }
}

TEST(ResolveAssetRequest, tries_key_then_html_then_folder_index_then_start_page)
{
    Fixture fixture;
    fixture.add("/a", compress("a"));
    fixture.add("/a.html", compress("a.html"));
    fixture.add("/b.html", compress("b.html"));
    fixture.add("/c/index.html", compress("c/index.html"));
    fixture.add("/d", compress("d"));
    // A key of raw UTF-8 bytes, reached below only through percent-decoding.
    fixture.add("/\xC3\xA9t\xC3\xA9", compress("accented"));
    fixture.add("/index.html", compress("start"));
    // A damaged candidate is passed over like a missing one.
    auto damaged = compress("e");
    // Dropping the final byte makes "/e" undecodable, so resolution moves on to "/e.html".
    damaged.pop_back();
    fixture.add("/e", damaged);
    fixture.add("/e.html", compress("e.html"));
    auto map = fixture.map();

    struct Case {
        std::string_view url;
        std::string_view key;
        std::string_view body;
        bool is_html;
    };
    // Traced order: "/b" has no entry but "/b.html" does; "/c" has neither an entry nor a ".html"
    // one, so "/c/index.html" serves; "/a/" loses its trailing slash before "/a" is tried; "/A"
    // matches nothing and falls to the start page.
    constexpr Case CASES[] = {
        { "tenru://localhost/a", "/a", "a", false },
        { "tenru://localhost/a/", "/a", "a", false },
        { "tenru://localhost/b", "/b.html", "b.html", true },
        { "tenru://localhost/c", "/c/index.html", "c/index.html", true },
        { "tenru://localhost/c/", "/c/index.html", "c/index.html", true },
        // A path that began with "//" keeps its second slash as the key's own, not a third.
        { "tenru://localhost//d", "/d", "d", false },
        { "tenru://localhost/%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9", "accented", false },
        { "tenru://localhost/e", "/e.html", "e.html", true },
        { "tenru://localhost/A", "/index.html", "start", true },
    };
    for (auto const& c : CASES) {
        SCOPED_TRACE(c.url);
        auto response = context::resolve_asset_request(map, c.url);
        ASSERT_TRUE(response.is_ok());
        EXPECT_EQ(response->key, c.key);
        EXPECT_EQ(text_of(response->body), c.body);
        EXPECT_EQ(response->is_html, c.is_html);
    }
}

TEST(ResolveAssetRequest, without_a_start_page_names_the_relative_path)
{
    Fixture fixture;
    fixture.add("/other.html", compress("other"));
    auto damaged_start = compress("start");
    // Halving the stream damages the start page too, so the last fallback fails and an error comes
    // back.
    damaged_start.resize(damaged_start.size() / 2);
    fixture.add("/index.html", damaged_start);
    auto map = fixture.map();

    struct Case {
        std::string_view url;
        std::string_view error;
    };
    // The error names the percent-decoded path without its leading slash, query or trailing slash;
    // an empty path is named index.html, and "//twice" keeps one slash.
    constexpr Case CASES[] = {
        { "tenru://localhost", "asset not found: index.html" },
        { "tenru://localhost/missing/", "asset not found: missing" },
        { "tenru://localhost//twice", "asset not found: /twice" },
        { "tenru://localhost/a%20b?x=1", "asset not found: a b" },
        // Bytes that are not UTF-8 become replacement characters.
        { "tenru://localhost/%FFx", "asset not found: \xEF\xBF\xBDx" },
    };
    for (auto const& c : CASES) {
        SCOPED_TRACE(c.url);
        auto response = context::resolve_asset_request(map, c.url);
        ASSERT_TRUE(response.is_error());
        EXPECT_EQ(response.error(), c.error);
    }
}

}
