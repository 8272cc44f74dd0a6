/*
 * Reads the signing tool's public-key and signature files and checks a package against them with
 * libsodium. Both parsers split the text with lines_of and require a fixed line count and comment
 * prefixes. Each Base64 line must decode strictly to a record of known size, whose fields are
 * copied out at fixed offsets. verify_minisign_signature takes the parsed key and signature and a
 * ChunkReader that streams the package. It checks the key id, then the package signature, then the
 * global signature over the trusted comment.
 */
#include "update/minisign.h"

#include <algorithm>
#include <vector>

#include <sodium.h>

#include "base/ascii.h"

namespace update {

namespace {

constexpr std::string_view UNTRUSTED_COMMENT_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_COMMENT_PREFIX = "trusted comment: ";

// Lines without their line ends; a final line end, or several, adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // Example: "a\r\nb\n\n" gives "a" and "b". Each piece ends at a line feed, one carriage return
    // before it is dropped, and the empty piece at the end is removed afterwards. Empty lines in
    // the middle are kept and counted.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The decoder of some libsodium builds reads every byte from 0x80 to 0xFF as the digit '/', so a
// changed key or signature line would still decode to the same bytes. Only the alphabet and the
// padding sign may stand in a line; the decoder judges their order.
bool has_only_base64_characters(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return base::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    });
}

// Strict Base64: the whole text must decode, to exactly as many bytes as asked for.
template<std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_base64_exact(std::string_view text)
{
    if (!has_only_base64_characters(text))
        return std::nullopt;
    // The buffer holds exactly N bytes, so a text that decodes to more makes libsodium fail; a
    // shorter one is caught by the length test below.
    std::array<std::uint8_t, N> bytes {};
    std::size_t length = 0;
    char const* end = nullptr;
    // No characters to ignore are given, so blanks or line ends inside the text make it invalid.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    if (end != text.data() + text.size() || length != N)
        return std::nullopt;
    return bytes;
}

}

std::optional<std::string> decode_base64(std::string_view text)
{
    if (!has_only_base64_characters(text))
        return std::nullopt;
    // Decoding never yields more bytes than there are characters, so a buffer the size of the text
    // suffices; it is cut to the decoded length afterwards.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    if (end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

base::Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    // A trailing line end is allowed, but any extra line, even a blank one in the middle, breaks
    // the count.
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX))
        return base::err(std::string("expected a comment line and a key line"));
    // 42 bytes: two algorithm bytes, then the 8-byte key id at offset 2, then the 32-byte key at
    // offset 10, as the copies below take them.
    auto record = decode_base64_exact<42>(lines[1]);
    if (!record)
        return base::err(std::string("the key line is not a Base64 key record"));
    if ((*record)[0] != 'E' || (*record)[1] != 'd')
        return base::err(std::string("the key is not an Ed25519 key"));
    MinisignPublicKey key;
    std::copy_n(record->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(record->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

base::Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_COMMENT_PREFIX) || !lines[2].starts_with(TRUSTED_COMMENT_PREFIX))
        return base::err(std::string("expected a comment, a signature, a trusted comment and its signature"));
    // 74 bytes: two algorithm bytes, then the 8-byte key id at offset 2, then the 64-byte
    // signature at offset 10.
    auto record = decode_base64_exact<74>(lines[1]);
    if (!record)
        return base::err(std::string("the signature line is not a Base64 signature record"));
    auto global = decode_base64_exact<64>(lines[3]);
    if (!global)
        return base::err(std::string("the trusted comment's signature is not Base64 of a signature"));

    MinisignSignature signature;
    // "ED" marks a signature of the BLAKE2b digest and "Ed" a signature of the raw bytes; any
    // other pair is refused.
    if ((*record)[0] == 'E' && (*record)[1] == 'D')
        signature.algorithm = MinisignSignature::Algorithm::Prehashed;
    else if ((*record)[0] == 'E' && (*record)[1] == 'd')
        signature.algorithm = MinisignSignature::Algorithm::Legacy;
    else
        return base::err(std::string("the signature algorithm is not supported"));
    std::copy_n(record->begin() + 2, signature.key_id.size(), signature.key_id.begin());
    std::copy_n(record->begin() + 10, signature.signature.size(), signature.signature.begin());
    // The text after the prefix is exactly what the global signature is checked over below.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_COMMENT_PREFIX.size()));
    signature.global_signature = *global;
    return signature;
}

base::Status<std::string> verify_minisign_signature(MinisignPublicKey const& key, MinisignSignature const& signature, ChunkReader const& read_file)
{
    // sodium_init may be called any number of times; only a negative result means failure.
    if (sodium_init() < 0)
        return base::err(std::string("the update's signature cannot be checked: the crypto library did not start"));
    // Compared before any reading, so a package signed with another key is refused without
    // streaming it.
    if (signature.key_id != key.key_id)
        return base::err(std::string("the update package is signed with another key"));

    bool file_verified = false;
    if (signature.algorithm == MinisignSignature::Algorithm::Prehashed) {
        crypto_generichash_state state;
        // No hashing key and a 64-byte output, the digest that the prehashed form signs.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // The digest grows chunk by chunk, so this branch never holds the package whole.
        auto read = read_file([&](std::uint8_t const* data, std::size_t length) { crypto_generichash_update(&state, data, length); });
        if (!read)
            return base::err("the update package cannot be read: " + read.error());
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
        crypto_generichash_final(&state, digest.data(), digest.size());
        file_verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
    } else {
        // The legacy form signs the bytes themselves, so the whole file is in memory for the check.
        std::vector<std::uint8_t> bytes;
        bool too_large = false;
        auto read = read_file([&](std::uint8_t const* data, std::size_t length) {
            // Written as a subtraction so the sum cannot overflow. Once the limit is hit, later
            // chunks are ignored while the read runs to its end, and a read error is still
            // reported first.
            if (too_large || length > MAX_LEGACY_SIGNED_BYTES - bytes.size()) {
                too_large = true;
                return;
            }
            bytes.insert(bytes.end(), data, data + length);
        });
        if (!read)
            return base::err("the update package cannot be read: " + read.error());
        if (too_large)
            return base::err(std::string("the update package is too large to check"));
        file_verified = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data()) == 0;
    }
    if (!file_verified)
        return base::err(std::string("the update package's signature does not verify"));

    // The global signature covers the 64 signature bytes followed by the trusted comment, which
    // ties the comment to this very package signature.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
        return base::err(std::string("the update signature's trusted comment does not verify"));
    return base::Empty {};
}

}
