#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "update/manifest.h"
#include "update/minisign.h"

namespace {

using update::MinisignPublicKey;
using update::MinisignSignature;

// Made once with the signing tool from a throw-away key pair; "other" is a second such pair.
std::filesystem::path const DATA_DIR = std::filesystem::path(TENRU_SOURCE_DIR) / "tests/unit/update/data";

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

MinisignPublicKey key_from(char const* name)
{
    auto key = update::parse_minisign_public_key(read_text(DATA_DIR / name));
    EXPECT_TRUE(key.is_ok()) << (key.is_error() ? key.error() : "");
    return key.is_ok() ? *key : MinisignPublicKey {};
}

MinisignSignature signature_from(char const* name)
{
    auto signature = update::parse_minisign_signature(read_text(DATA_DIR / name));
    EXPECT_TRUE(signature.is_ok()) << (signature.is_error() ? signature.error() : "");
    return signature.is_ok() ? *signature : MinisignSignature {};
}

// Hands the bytes over in small pieces, as a file is read.
std::string verify(MinisignPublicKey const& key, MinisignSignature const& signature, std::string const& bytes)
{
    auto verified = update::verify_minisign_signature(key, signature, [&](auto const& consume) -> base::Status<std::string> {
        for (std::size_t offset = 0; offset < bytes.size(); offset += 7)
            consume(reinterpret_cast<std::uint8_t const*>(bytes.data()) + offset, std::min<std::size_t>(7, bytes.size() - offset));
        return base::Empty {};
    });
    return verified.is_ok() ? "ok" : verified.error();
}

TEST(UpdaterSignature, package_verifies_with_either_algorithm_and_fails_when_anything_changed)
{
    auto key = key_from("test.pub");
    auto package = read_text(DATA_DIR / "package.bin");
    auto prehashed = signature_from("package.bin.minisig");
    auto legacy = signature_from("package.bin.legacy.minisig");
    ASSERT_EQ(prehashed.algorithm, MinisignSignature::Algorithm::Prehashed);
    ASSERT_EQ(legacy.algorithm, MinisignSignature::Algorithm::Legacy);
    EXPECT_EQ(prehashed.trusted_comment, "fixture package, prehashed");

    auto tampered = package;
    tampered[tampered.size() / 2] ^= 0x01;
    auto longer = package + "\n";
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
    EXPECT_EQ(verify(key_from("other.pub"), prehashed, package), "the update package is signed with another key");
}

// The file with the first '/' of its line at index line_index (counted from 0) replaced by c.
std::string replaced_slash(std::string text, std::size_t line_index, char c)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < line_index; ++i)
        start = text.find('\n', start) + 1;
    auto slash = text.find('/', start);
    EXPECT_LT(slash, text.find('\n', start)) << "the fixture's line has a '/'";
    text[slash] = c;
    return text;
}

TEST(UpdaterSignature, a_signature_with_a_byte_outside_base64_does_not_verify)
{
    auto key = key_from("test.pub");
    auto package = read_text(DATA_DIR / "package.bin");
    auto tampered = replaced_slash(read_text(DATA_DIR / "package.bin.minisig"), 1, '\xFF');
    auto parsed = update::parse_minisign_signature(tampered);
    ASSERT_FALSE(parsed.is_ok()) << "read as a signature that then verifies: " << verify(key, *parsed, package);
    EXPECT_EQ(parsed.error(), "the signature line is not a Base64 signature record");
}

TEST(UpdaterBase64, only_the_alphabet_and_padding_decode)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        { "", std::string {} },
        { "////", std::string("\xFF\xFF\xFF") },
        { "+/+/", std::string("\xFB\xFF\xBF") },
        { "YQ==", std::string("a") },
        { "YWI=", std::string("ab") },
        // Every byte above 0x7F is outside the alphabet, wherever it stands.
        { "\xFF///", std::nullopt },
        { "//\x80/", std::nullopt },
        { "YQ=\xFF", std::nullopt },
        { "\xC3\xBF//", std::nullopt },
        { "YQ", std::nullopt },
        { "YQ=", std::nullopt },
        { "Y Q==", std::nullopt },
        { "YQ==\n", std::nullopt },
        { "-_-_", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(update::decode_base64(c.text), c.expected);
    }
}

TEST(UpdaterSignature, signature_and_key_files_are_read_strictly)
{
    auto good = read_text(DATA_DIR / "package.bin.minisig");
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
        // Bytes above 0x7F where either signature line has a '/': some decoders read each as that digit,
        // and the record would decode unchanged.
        { replaced_slash(good, 1, '\xFF'), false },
        { replaced_slash(good, 1, '\x80'), false },
        { replaced_slash(good, 3, '\xFF'), false },
        { replaced_slash(good, 3, '\xC0'), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(update::parse_minisign_signature(c.text).is_ok(), c.accepted);
    }

    auto key_text = read_text(DATA_DIR / "test.pub");
    EXPECT_TRUE(update::parse_minisign_public_key(key_text).is_ok());
    // A byte above 0x7F where the key line has a '/': some decoders read it as that digit.
    for (char c : { '\x80', '\xFF' })
        EXPECT_FALSE(update::parse_minisign_public_key(replaced_slash(key_text, 1, c)).is_ok());
    EXPECT_FALSE(update::parse_minisign_public_key(key_text.substr(key_text.find('\n') + 1)).is_ok());
    EXPECT_FALSE(update::parse_minisign_public_key(key_text + "untrusted comment: again\n").is_ok());
    // A signature record is not a key record.
    EXPECT_FALSE(update::parse_minisign_public_key(good.substr(0, good.find("trusted comment") - 1)).is_ok());
}

}
