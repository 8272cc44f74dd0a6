/*
 * Tests the updater's parsing and checks. A manifest must carry a version, an https package
 * address and minisign signature text. The updater settings carry an endpoint list and a Base64
 * public key, and the settings built into the app context must also read well. A signature's
 * trusted comment must name the product and the exact version. Fixture files come from the data
 * folder under the source tree, and base64_of encodes the public key file the way the settings
 * carry it. Each case table compares the error text exactly, with an empty string standing for
 * success.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "update/manifest.h"

namespace {

// Made once with the signing tool from a throw-away key pair.
std::filesystem::path const DATA_DIR = std::filesystem::path(TENRU_SOURCE_DIR) / "tests/unit/update/data";

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Plain Base64 with "=" padding, three bytes to four characters; for example, the one byte "M"
// (0x4D) gives index 19 then 16, that is "TQ==".
std::string base64_of(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The unsigned char cast keeps bytes above 0x7F from sign-extending into the higher bits.
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        // A group short of bytes pads with "=": one byte gives two characters and "==", two bytes
        // give three and "=".
        text += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
    }
    return text;
}

TEST(UpdaterManifest, fields_are_checked_before_anything_is_fetched)
{
    auto signature = read_text(DATA_DIR / "package.bin.minisig");
    // Each case patches one field of a valid manifest; merge_patch removes a field given as null,
    // so the null cases test a missing text.
    auto manifest = [&](nlohmann::json changes = nlohmann::json::object()) {
        nlohmann::json json = { { "version", "0.1.9" }, { "url", "https://127.0.0.1:8443/tenru-desktop-0.1.9" }, { "signature", signature } };
        json.merge_patch(changes);
        return json.dump();
    };
    struct Case {
        std::string text;
        std::string expected_error;
    };
    // An upper-case scheme is accepted and unknown fields are ignored.
    Case const cases[] = {
        { manifest(), "" },
        { manifest({ { "url", "HTTPS://updates.example/p" } }), "" },
        { manifest({ { "notes", "ignored" } }), "" },
        { "", "it is not a JSON object" },
        { "[1, 2]", "it is not a JSON object" },
        { "{\"version\": \"0.1.9\",", "it is not a JSON object" },
        { manifest({ { "version", nullptr } }), "it needs the texts \"version\", \"url\" and \"signature\"" },
        { manifest({ { "version", 19 } }), "it needs the texts \"version\", \"url\" and \"signature\"" },
        { manifest({ { "signature", nullptr } }), "it needs the texts \"version\", \"url\" and \"signature\"" },
        { manifest({ { "version", "v0.1.9" } }), "its version is not valid: major version is not a number: \"v0\"" },
        { manifest({ { "version", "0.1" } }), "its version is not valid: expected MAJOR.MINOR.PATCH in \"0.1\"" },
        // Downloaded code only ever comes over TLS.
        { manifest({ { "url", "http://updates.example/p" } }), "its package address is not an https address" },
        { manifest({ { "url", "file:///tmp/p" } }), "its package address is not an https address" },
        { manifest({ { "url", "https://" } }), "its package address is not an https address" },
        { manifest({ { "signature", "not a signature" } }),
            "its signature is not valid: expected a comment, a signature, a trusted comment and its signature" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = update::parse_update_manifest(c.text);
        EXPECT_EQ(parsed.is_ok() ? std::string {} : parsed.error(), c.expected_error);
    }
    // Pre-release and build parts are kept in version_text as written.
    auto parsed = update::parse_update_manifest(manifest({ { "version", "0.2.0-rc.1+b7" } }));
    ASSERT_TRUE(parsed.is_ok());
    EXPECT_EQ(parsed->version_text, "0.2.0-rc.1+b7");
    EXPECT_EQ(parsed->url, "https://127.0.0.1:8443/tenru-desktop-0.1.9");
    EXPECT_EQ(parsed->signature.trusted_comment, "fixture package, prehashed");
}

TEST(UpdaterSettings, settings_are_read_as_the_context_carries_them)
{
    auto key_file = read_text(DATA_DIR / "test.pub");
    auto settings = [&](nlohmann::json changes = nlohmann::json::object()) {
        // The key goes in as Base64 of the whole public key file, comment line included.
        nlohmann::json json = { { "endpoints", { "https://127.0.0.1:8443/latest.json" } }, { "pubkey", base64_of(key_file) } };
        json.merge_patch(changes);
        return json;
    };
    auto read = update::read_updater_settings(settings());
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_EQ(read->endpoint, "https://127.0.0.1:8443/latest.json");
    auto key = update::parse_minisign_public_key(key_file);
    ASSERT_TRUE(key.is_ok());
    EXPECT_EQ(read->public_key.key_id, key->key_id);

    struct Case {
        nlohmann::json json;
        std::string expected_error;
    };
    // A single string in endpoints is not a list, so it counts as no endpoint.
    Case const cases[] = {
        { nlohmann::json::array(), "the updater settings are not an object" },
        { settings({ { "endpoints", nlohmann::json::array() } }), "the updater settings name no endpoint" },
        { settings({ { "endpoints", "https://127.0.0.1/latest.json" } }), "the updater settings name no endpoint" },
        { settings({ { "endpoints", { "http://127.0.0.1/latest.json" } } }), "the update endpoint is not an https address" },
        { settings({ { "pubkey", nullptr } }), "the updater settings have no public key" },
        { settings({ { "pubkey", "not base64!" } }), "the updater's public key is not Base64" },
        // The bare key line instead of Base64 of the whole file.
        { settings({ { "pubkey", key_file.substr(key_file.find('\n') + 1, 56) } }),
            "the updater's public key is not valid: expected a comment line and a key line" },
    };
    // The setting with a '/' of its Base64 text replaced by 0xFF: some decoders read that byte as the digit.
    // The comment "???" is there to put a '/' into the Base64 text; the setting reads well as it is.
    auto with_slash = base64_of("untrusted comment: ???\n" + key_file.substr(key_file.find('\n') + 1));
    // Tampering needs a '/' in the text, so the test stops if there is none.
    ASSERT_NE(with_slash.find('/'), std::string::npos);
    ASSERT_TRUE(update::read_updater_settings(settings({ { "pubkey", with_slash } })).is_ok());
    auto tampered = with_slash;
    tampered[tampered.find('/')] = '\xFF';
    auto read_tampered = update::read_updater_settings(settings({ { "pubkey", tampered } }));
    EXPECT_EQ(read_tampered.is_ok() ? std::string {} : read_tampered.error(), "the updater's public key is not Base64");

    for (auto const& c : cases) {
        SCOPED_TRACE(c.json.dump());
        auto result = update::read_updater_settings(c.json);
        EXPECT_EQ(result.is_ok() ? std::string {} : result.error(), c.expected_error);
    }
}

TEST(UpdaterSettings, built_in_settings_name_an_https_endpoint_and_a_usable_key)
{
    std::unique_ptr<context::AppContext> place;
    // The context is built from the assets built into the program, so this covers the updater
    // settings the program carries.
    context::build_app_context(place, context::embedded_asset_map());
    ASSERT_TRUE(place);
    auto read = update::read_updater_settings(place->settings.plugin_settings.at("updater"));
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_TRUE(read->endpoint.ends_with("/latest.json"));
}

TEST(UpdaterRelease, a_signature_serves_only_the_release_its_trusted_comment_names)
{
    auto manifest = update::parse_update_manifest(nlohmann::json {
        { "version", "0.2.0" }, { "url", "https://127.0.0.1/p" }, { "signature", read_text(DATA_DIR / "package.bin.minisig") } }.dump());
    ASSERT_TRUE(manifest.is_ok());
    struct Case {
        std::string_view comment;
        bool accepted;
    };
    // Accepted only when the trusted comment is the product name, one space and the manifest's
    // version exactly; case, whitespace, extra characters and other versions all fail.
    Case const cases[] {
        { "tenru-desktop 0.2.0", true },
        // An older release, a longer version, a build of another, other products and the tool's default.
        { "tenru-desktop 0.1.9", false },
        { "tenru-desktop 0.2.00", false },
        { "tenru-desktop 0.2.0+1", false },
        { "tenru-desktop 0.2.0 ", false },
        { "tenru-desktop\t0.2.0", false },
        { "Tenru-desktop 0.2.0", false },
        { "0.2.0", false },
        { "timestamp:1700000000\tfile:tenru-desktop-0.2.0\thashed", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.comment);
        // The same parsed manifest is reused with each comment swapped in, so only the comment
        // varies.
        manifest->signature.trusted_comment = std::string(c.comment);
        auto checked = update::check_release_comment(*manifest, "tenru-desktop");
        EXPECT_EQ(checked.is_ok(), c.accepted);
        if (!checked.is_ok()) {
            // The error names the product and the manifest's version, not the comment that failed.
            EXPECT_EQ(checked.error(), "the update package is not signed as tenru-desktop 0.2.0");
        }
    }
}

}
