/*
 * Tests the GTK updater's minisign signature checks, its manifest and settings parsing, and
 * semantic version ordering, using fixture files made with a throw-away key pair. The helpers read
 * fixtures as raw bytes and parse keys and signatures from them. Parse helpers record a failed
 * expectation but still return a value. verify() writes the bytes to check into a scratch file and
 * hands its read-only descriptor to verify_minisign_signature. It then flattens the result to "ok"
 * or the error text, so each case compares a single string. The last test builds the real
 * application context to check the updater settings that are embedded in the program.
 */
#include <compare>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "context/semver.h"
#include "platform/gtk/updater.h"

namespace {

using platform::gtk::MinisignPublicKey;
using platform::gtk::MinisignSignature;

// Made once with the signing tool from a throw-away key pair; "other" is a second such pair.
std::filesystem::path const DATA_DIR = std::filesystem::path(TENRU_SOURCE_DIR) / "tests/unit/platform_gtk/data";

// Binary mode returns the bytes unchanged, CRLF and non-text bytes included. A file that cannot be
// opened gives an empty string, because the iterator pair is then already at its end.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::string base64_of(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end are never read, so their bits stay zero. The same i + 1 and i + 2
        // tests below then decide which characters become padding.
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
    }
    return text;
}

// If the key file does not parse, the current test is marked failed but keeps running. A default
// key is returned so the caller always gets a value to compare.
MinisignPublicKey key_from(char const* name)
{
    auto key = platform::gtk::parse_minisign_public_key(read_text(DATA_DIR / name));
    EXPECT_TRUE(key.is_ok()) << (key.is_error() ? key.error() : "");
    return key.is_ok() ? *key : MinisignPublicKey {};
}

// Same pattern for signature files: a parse failure is recorded with its reason, and a default
// signature is returned.
MinisignSignature signature_from(char const* name)
{
    auto signature = platform::gtk::parse_minisign_signature(read_text(DATA_DIR / name));
    EXPECT_TRUE(signature.is_ok()) << (signature.is_error() ? signature.error() : "");
    return signature.is_ok() ? *signature : MinisignSignature {};
}

// Holds a uniquely named temporary file with the given bytes and keeps a read-only descriptor to
// it open while the object lives. The name joins the process id with a per-process counter, so
// cases in one run and parallel test processes never share a file. The destructor closes the
// descriptor before removing the file.
class ScratchFile {
public:
    explicit ScratchFile(std::string const& bytes)
    {
        m_path = std::filesystem::temp_directory_path() / ("tenru-updater-test-" + std::to_string(::getpid()) + "-" + std::to_string(s_count++));
        // The temporary stream is flushed and closed at the end of this statement, so the open
        // below sees every byte.
        std::ofstream(m_path, std::ios::binary) << bytes;
        // O_CLOEXEC keeps the descriptor from being inherited across exec. If the open fails, m_fd
        // is -1 and fd() hands that on unchanged.
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~ScratchFile()
    {
        ::close(m_fd);
        std::filesystem::remove(m_path);
    }
    [[nodiscard]] int fd() const { return m_fd; }

private:
    static inline int s_count = 0;
    std::filesystem::path m_path;
    int m_fd { -1 };
};

// The bytes go through a file descriptor rather than a string, the form verify_minisign_signature
// takes.
std::string verify(MinisignPublicKey const& key, MinisignSignature const& signature, std::string const& bytes)
{
    ScratchFile file(bytes);
    auto verified = platform::gtk::verify_minisign_signature(key, signature, file.fd());
    return verified.is_ok() ? "ok" : verified.error();
}

TEST(UpdaterSignature, package_verifies_with_either_algorithm_and_fails_when_anything_changed)
{
    auto key = key_from("test.pub");
    auto package = read_text(DATA_DIR / "package.bin");
    auto prehashed = signature_from("package.bin.minisig");
    auto legacy = signature_from("package.bin.legacy.minisig");
    // Both fixture signatures cover the same package, one for each algorithm, so the cases below
    // exercise both verification paths.
    ASSERT_EQ(prehashed.algorithm, MinisignSignature::Algorithm::Prehashed);
    ASSERT_EQ(legacy.algorithm, MinisignSignature::Algorithm::Legacy);
    EXPECT_EQ(prehashed.trusted_comment, "fixture package, prehashed");

    auto tampered = package;
    // Flipping the lowest bit of the middle byte keeps the length the same and changes exactly one
    // bit.
    tampered[tampered.size() / 2] ^= 0x01;
    // Same content plus one byte, so a match requires the whole file and not only its start.
    auto longer = package + "\n";
    // Only the trusted comment differs from the good signature, so its global signature no longer
    // matches the text.
    auto altered_comment = prehashed;
    altered_comment.trusted_comment = "fixture package, prehashed, version 9.9.9";
    // The other key's signature dressed up with our key's id must still fail on the signature itself.
    auto other_under_our_id = signature_from("package.bin.other.minisig");
    other_under_our_id.key_id = key.key_id;

    struct Case {
        char const* name;
        MinisignSignature signature;
        std::string bytes;
        std::string expected;
    };
    // The expected texts separate three failures. A key id that differs from the key's is reported
    // as another key. A matching id with wrong bytes is reported as a failed package signature. A
    // good package whose trusted comment changed is reported as a failed comment signature.
    Case const cases[] = {
        { "prehashed", prehashed, package, "ok" },
        { "legacy", legacy, package, "ok" },
        { "prehashed, tampered", prehashed, tampered, "the update package's signature does not verify" },
        { "legacy, tampered", legacy, tampered, "the update package's signature does not verify" },
        { "prehashed, one byte more", prehashed, longer, "the update package's signature does not verify" },
        { "prehashed, empty file", prehashed, "", "the update package's signature does not verify" },
        { "other key", signature_from("package.bin.other.minisig"), package, "the update package is signed with another key" },
        { "other key under our id", other_under_our_id, package, "the update package's signature does not verify" },
        { "trusted comment changed", altered_comment, package, "the update signature's trusted comment does not verify" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify(key, c.signature, c.bytes), c.expected);
    }
    // The reverse pairing, our signature against the other public key, also gives the another-key
    // error, so the id comparison fails in both directions.
    EXPECT_EQ(verify(key_from("other.pub"), prehashed, package), "the update package is signed with another key");
}

TEST(UpdaterSignature, signature_and_key_files_are_read_strictly)
{
    auto good = read_text(DATA_DIR / "package.bin.minisig");
    // Replaces every LF with CRLF, to show that either kind of line end is accepted.
    auto lines_end = [](std::string text) {
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return crlf;
    };
    struct Case {
        std::string text;
        bool accepted;
    };
    // Accepted forms are the fixture, its CRLF form, trailing blank lines, and the fixture without
    // its last character. Refused forms are empty text, an extra line, a missing first line, a
    // changed algorithm marker, a renamed trusted comment label, and a non-Base64 character.
    Case const cases[] = {
        { good, true },
        { lines_end(good), true },
        { good + "\n\n", true },
        { good.substr(0, good.size() - 1), true },
        { "", false },
        { good + "extra line\n", false },
        { good.substr(good.find('\n') + 1), false },
        // An unknown algorithm id in an otherwise sound record.
        { std::string(good).replace(good.find("RUQ"), 3, "RUE"), false },
        { std::string(good).replace(good.find("trusted comment: "), 17, "comment: "), false },
        // A character that is not Base64 inside the signature line.
        { std::string(good).replace(good.find("RUQ") + 10, 1, "*"), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::gtk::parse_minisign_signature(c.text).is_ok(), c.accepted);
    }

    auto key_text = read_text(DATA_DIR / "test.pub");
    EXPECT_TRUE(platform::gtk::parse_minisign_public_key(key_text).is_ok());
    // Dropping the first line leaves a key line with no comment line. Appending a second comment
    // line gives a record with too many lines. Both are refused.
    EXPECT_FALSE(platform::gtk::parse_minisign_public_key(key_text.substr(key_text.find('\n') + 1)).is_ok());
    EXPECT_FALSE(platform::gtk::parse_minisign_public_key(key_text + "untrusted comment: again\n").is_ok());
    // A signature record is not a key record.
    EXPECT_FALSE(platform::gtk::parse_minisign_public_key(good.substr(0, good.find("trusted comment") - 1)).is_ok());
}

TEST(UpdaterManifest, fields_are_checked_before_anything_is_fetched)
{
    auto signature = read_text(DATA_DIR / "package.bin.minisig");
    // Starts from a valid manifest and applies a JSON merge patch. A null value removes that key,
    // so {"version": null} tests a missing field, while other values replace a key or add a new
    // one.
    auto manifest = [&](nlohmann::json changes = nlohmann::json::object()) {
        nlohmann::json json = { { "version", "0.1.9" }, { "url", "https://127.0.0.1:8443/tenru-desktop-0.1.9" }, { "signature", signature } };
        json.merge_patch(changes);
        return json.dump();
    };
    struct Case {
        std::string text;
        std::string expected_error;
    };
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
        auto parsed = platform::gtk::parse_update_manifest(c.text);
        // Success maps to an empty string, so accepted and refused cases are compared the same
        // way.
        EXPECT_EQ(parsed.is_ok() ? std::string {} : parsed.error(), c.expected_error);
    }
    // A pre-release with build metadata parses, and version_text keeps it exactly as written. The
    // url and the signature's trusted comment come from the unpatched defaults.
    auto parsed = platform::gtk::parse_update_manifest(manifest({ { "version", "0.2.0-rc.1+b7" } }));
    ASSERT_TRUE(parsed.is_ok());
    EXPECT_EQ(parsed->version_text, "0.2.0-rc.1+b7");
    EXPECT_EQ(parsed->url, "https://127.0.0.1:8443/tenru-desktop-0.1.9");
    EXPECT_EQ(parsed->signature.trusted_comment, "fixture package, prehashed");
}

TEST(UpdaterVersions, precedence_orders_releases_and_pre_releases)
{
    // Parses the text or marks the test failed, returning a default version so the comparisons
    // still run.
    auto version = [](char const* text) {
        auto parsed = context::parse_semantic_version(text);
        EXPECT_TRUE(parsed.is_ok()) << text;
        return parsed.is_ok() ? *parsed : context::SemanticVersion {};
    };
    // Each version is lower than the next one.
    char const* const ascending[] = {
        "0.1.7", "0.1.8-alpha", "0.1.8-alpha.1", "0.1.8-alpha.beta", "0.1.8-beta", "0.1.8-beta.2", "0.1.8-beta.11",
        "0.1.8-rc.1", "0.1.8", "0.1.9", "0.1.10", "0.2.0", "1.0.0-0", "1.0.0-9", "1.0.0-10", "1.0.0-A", "1.0.0-a",
        "1.0.0", "1.0.1", "1.1.0", "2.0.0", "18446744073709551615.0.0",
    };
    // Each neighbouring pair is checked in both directions. Numeric identifiers compare by value
    // (beta.2 before beta.11, 1.0.0-9 before 1.0.0-10) and come before alphanumeric ones.
    // Alphanumeric identifiers compare by ASCII, so A comes before a. A shorter list of
    // identifiers comes first when the rest is equal (alpha before alpha.1), and a pre-release is
    // lower than its release. The last entry has the largest unsigned 64-bit major.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_EQ(context::compare_semantic_versions(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less);
        EXPECT_EQ(context::compare_semantic_versions(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater);
    }
    // Build metadata takes no part in the order.
    EXPECT_EQ(context::compare_semantic_versions(version("0.1.8+b.2"), version("0.1.8")), std::strong_ordering::equal);
    // Pre-releases that differ only in build metadata also compare as equal.
    EXPECT_EQ(context::compare_semantic_versions(version("0.1.8-rc.1+x"), version("0.1.8-rc.1+y")), std::strong_ordering::equal);
}

TEST(UpdaterSettings, settings_are_read_as_the_context_carries_them)
{
    auto key_file = read_text(DATA_DIR / "test.pub");
    // These are the settings as the context carries them: a list of endpoints, and the whole
    // public key file, comment line included, encoded as Base64.
    auto settings = [&](nlohmann::json changes = nlohmann::json::object()) {
        nlohmann::json json = { { "endpoints", { "https://127.0.0.1:8443/latest.json" } }, { "pubkey", base64_of(key_file) } };
        json.merge_patch(changes);
        return json;
    };
    auto read = platform::gtk::read_updater_settings(settings());
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_EQ(read->endpoint, "https://127.0.0.1:8443/latest.json");
    // Matching key ids show that the decoded key is the same one read directly from the fixture
    // file.
    EXPECT_EQ(read->public_key.key_id, key_from("test.pub").key_id);

    struct Case {
        nlohmann::json json;
        std::string expected_error;
    };
    // A plain string where a list is expected counts as no endpoint. A null pubkey deletes the key
    // through the merge patch, which gives the missing-key error.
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
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json.dump());
        auto result = platform::gtk::read_updater_settings(c.json);
        EXPECT_EQ(result.is_ok() ? std::string {} : result.error(), c.expected_error);
    }
}

TEST(UpdaterSettings, built_in_settings_name_an_https_endpoint_and_a_usable_key)
{
    std::unique_ptr<context::AppContext> place;
    // Builds the context from the embedded assets, so the check covers the settings that ship with
    // the program rather than fixtures.
    context::build_app_context(place, context::embedded_asset_map());
    ASSERT_TRUE(place);
    // at() throws when there is no "updater" entry, which fails the test.
    auto read = platform::gtk::read_updater_settings(place->settings.plugin_settings.at("updater"));
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_TRUE(read->endpoint.ends_with("/latest.json"));
}

}
