/*
 * Checks the configuration compiled into the program: lookup of embedded files by exact name, the
 * built-in update endpoint, version and description, the byte layout of the update public key, and
 * that the start page's cloud address matches the first configured cloud host. A small local
 * Base64 decoder lets the key be taken apart in the test itself.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "context/assets.h"
#include "context/config.h"

namespace {

// A strict standard-alphabet decoder: the length must be a multiple of 4, and '=' is accepted only
// in the last two places of the final group, where one '=' leaves 2 bytes of the group and two
// leave 1.
std::optional<std::string> decode_base64(std::string_view text)
{
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        int padding = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
                // Padding still shifts, so the real bytes stay in the top of the 24 bits.
                value <<= 6;
                continue;
            }
            auto position = ALPHABET.find(c);
            // A normal character after '=' in the same group is rejected.
            if (position == std::string_view::npos || padding > 0)
                return std::nullopt;
            value = (value << 6) | static_cast<unsigned>(position);
        }
        out.push_back(static_cast<char>(value >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

TEST(ConfigFile, finds_embedded_files_by_their_path_below_config)
{
    auto app = context::config_file("app.json");
    ASSERT_TRUE(app.has_value());
    EXPECT_TRUE(nlohmann::json::parse(*app, nullptr, false).is_object());
    // Names are exact paths below config, so a leading slash, a change of case, a missing
    // extension or an empty name all miss.
    for (auto name : { "missing.json", "/app.json", "APP.JSON", "app", "" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(context::config_file(name).has_value());
    }
}

TEST(BuiltinConfig, update_endpoint_is_the_manifest_file_on_the_update_host)
{
    auto const& config = context::builtin_config();
    EXPECT_EQ(config.update_endpoint, "https://updates.tenru.chat/latest.json");
    EXPECT_EQ(config.version, "0.1.8");
    EXPECT_EQ(config.package_description, "텐루 데스크톱 — AI 네이티브 메신저");
    // size() counts UTF-8 bytes, not characters, so this pins the exact encoding.
    EXPECT_EQ(config.package_description.size(), 49u);
}

// The key is the whole minisign public-key file in Base64: an untrusted comment line and the key line,
// which itself holds the Ed25519 algorithm tag, an 8-byte key id and the 32-byte public key.
TEST(BuiltinConfig, update_public_key_is_a_whole_minisign_public_key_file)
{
    auto const& key = context::builtin_config().update_public_key;
    // 152 Base64 characters carry 152 / 4 × 3 = 114 bytes, and one '=' of padding leaves the 113
    // checked below.
    ASSERT_EQ(key.size(), 152u);
    EXPECT_EQ(key.back(), '=');
    auto file = decode_base64(key);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), 113u);
    auto line_end = file->find('\n');
    // The comment line is 55 bytes; the key line starts after its newline at 56 and runs 57 bytes
    // with its own newline, and 56 + 57 = 113.
    ASSERT_EQ(line_end, 55u);
    EXPECT_TRUE(file->starts_with("untrusted comment: "));
    std::string key_line = file->substr(56);
    ASSERT_EQ(key_line.size(), 57u);
    EXPECT_EQ(key_line.back(), '\n');
    key_line.pop_back();
    auto record = decode_base64(key_line);
    ASSERT_TRUE(record.has_value());
    // 2 + 8 + 32 = 42 bytes.
    ASSERT_EQ(record->size(), 42u);
    EXPECT_EQ(record->substr(0, 2), "Ed");
    // The comment names the same key id, in hex of its bytes read from the last.
    std::string id_hex;
    // Bytes 9 down to 2 are the key id, each printed as two uppercase hex digits, giving the 16
    // characters that must end the comment line.
    for (int i = 9; i >= 2; --i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>((*record)[static_cast<size_t>(i)]));
        id_hex += digits;
    }
    EXPECT_TRUE(file->substr(0, 55).ends_with(id_hex)) << file->substr(0, 55);
}

TEST(BuiltinConfig, start_page_cloud_is_the_first_cloud_host)
{
    auto page = context::get_asset(context::embedded_asset_map(), "/index.html");
    ASSERT_TRUE(page.has_value());
    std::string text(page->begin(), page->end());
    // Takes the first such declaration in the decoded page up to the next double quote.
    constexpr std::string_view DECLARATION = "const CLOUD = \"";
    auto start = text.find(DECLARATION);
    ASSERT_NE(start, std::string::npos);
    start += DECLARATION.size();
    auto end = text.find('"', start);
    ASSERT_NE(end, std::string::npos);
    // at(0) throws when there are no cloud hosts, which fails the test.
    EXPECT_EQ(text.substr(start, end - start), "https://" + context::builtin_config().cloud_hosts.at(0));
}

}
