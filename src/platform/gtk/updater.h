#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/semver.h"
#include "platform/services.h"

namespace platform::gtk {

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
// Reads the open file from its first byte. Success only when both the file's signature and the trusted
// comment's signature verify with this key.
[[nodiscard]] base::Status<std::string> verify_minisign_signature(MinisignPublicKey const&, MinisignSignature const&, int fd);

// Our update manifest, latest.json: {"version": "...", "url": "https://...", "signature": "<signature file>"}.
struct UpdateManifest {
    std::string version_text;
    context::SemanticVersion version;
    std::string url;
    MinisignSignature signature;
};

[[nodiscard]] base::Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// The "updater" plugin settings: {"endpoints": ["https://..."], "pubkey": "<Base64 of the public-key file>"}.
struct UpdaterSettings {
    std::string endpoint;
    MinisignPublicKey public_key;
};

[[nodiscard]] base::Result<UpdaterSettings, std::string> read_updater_settings(nlohmann::json const&);

// The trusted comment that a release's signature must carry: the product and the exact version, so that a
// package signed for one release cannot be offered as another.
[[nodiscard]] std::string release_comment(std::string_view product, std::string_view version_text);

// Held by the one install under way in the process; the others are refused while it is held. After a
// successful install it stays held: the program restarts and nothing more is installed before that.
class InstallSlot {
public:
    [[nodiscard]] bool try_take() { return !m_taken.exchange(true); }
    void give_back() { m_taken.store(false); }

private:
    std::atomic<bool> m_taken { false };
};

// Fetches the manifest and installs packages over HTTPS only. The installed program is replaced by a rename
// in its own folder, and only after the package's signature verified and named the offered release; any
// failure leaves it untouched.
class CurlUpdater final : public Updater {
public:
    struct Setup {
        UpdaterSettings settings;
        std::string product; // as the release's trusted comment names it
        context::SemanticVersion current_version;
        std::filesystem::path install_target;
        std::shared_ptr<InstallSlot> install_slot;
        // Without a CA bundle the system's certificate store is trusted.
        std::optional<std::filesystem::path> ca_bundle;
    };

    explicit CurlUpdater(Setup);

    [[nodiscard]] base::Result<std::unique_ptr<PendingUpdate>, std::string> check() override;

private:
    std::shared_ptr<Setup const> m_setup;
};

}
