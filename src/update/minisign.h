#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace update {

// The legacy signature form signs the bytes themselves, so a package checked that way is held in memory whole.
inline constexpr std::size_t MAX_LEGACY_SIGNED_BYTES = 512 * 1024 * 1024;

// A public key of the signing tool's own format: an Ed25519 key and the id that signatures name it by.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// One signature file: the signature of the file's bytes (or of their BLAKE2b-512 digest) and the signature
// that binds the trusted comment to it.
struct MinisignSignature {
    enum class Algorithm {
        Legacy,
        Prehashed,
    };
    Algorithm algorithm { Algorithm::Prehashed };
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

// The text of a public-key file: a comment line, then the Base64 key line.
[[nodiscard]] base::Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);
// The text of a signature file: comment, signature, trusted comment, global signature.
[[nodiscard]] base::Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Strict Base64 of any length; absent unless the whole text decodes.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

// Hands every piece of the signed file to the consumer, from its first byte to its last; the error says
// why the file could not be read.
using ChunkReader = std::function<base::Status<std::string>(std::function<void(std::uint8_t const*, std::size_t)> const& consume)>;

// Success only when both the file's signature and the trusted comment's signature verify with this key.
[[nodiscard]] base::Status<std::string> verify_minisign_signature(MinisignPublicKey const&, MinisignSignature const&, ChunkReader const& read_file);

}
