#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace update {

inline constexpr std::size_t MAX_MANIFEST_BYTES = 64 * 1024;
// Every package must be checkable in either signature form.
inline constexpr std::size_t MAX_PACKAGE_BYTES = MAX_LEGACY_SIGNED_BYTES;

// Our update manifest, latest.json: {"version": "...", "url": "https://...", "signature": "<signature file>"}.
// The manifest itself is not signed; only the signature's trusted comment is.
struct UpdateManifest {
    std::string version_text;
    SemanticVersion version;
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

[[nodiscard]] bool starts_with_https(std::string_view url);

// Whether the manifest offers a release newer than the one running.
[[nodiscard]] bool offers_update(UpdateManifest const&, SemanticVersion const& current_version);

// The trusted comment that a release's signature must carry: the product and the exact version, so that a
// package signed for one release cannot be offered as another.
[[nodiscard]] std::string release_comment(std::string_view product, std::string_view version_text);

// Refuses a package whose signature names another release than the one the manifest offers. Only
// meaningful once the signature verified, which makes its trusted comment the publisher's word.
[[nodiscard]] base::Status<std::string> check_release_comment(UpdateManifest const&, std::string_view product);

}
