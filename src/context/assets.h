#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace context {

// The web views reach the embedded assets under this scheme, at this one origin.
inline constexpr std::string_view INTERNAL_SCHEME = "tenru";
inline constexpr std::string_view INTERNAL_ORIGIN = "tenru://localhost";

// One embedded file: its key ("/index.html") and its stored, Brotli-compressed bytes.
struct AssetEntry {
    std::string_view key;
    std::span<std::uint8_t const> stored;
};

// The embedded-asset table: references into the program's constant data.
struct AssetMap {
    std::span<AssetEntry const> entries;
    std::span<std::string_view const> csp_hashes;
    // page key -> hashes for that page only; empty in this program
    std::span<std::pair<std::string_view, std::span<std::string_view const>> const> page_csp_hashes;
};

// The table built from the generated constant data.
[[nodiscard]] AssetMap embedded_asset_map();

void prepare_assets(AssetMap const&);
// The plain bytes of an asset, decompressed into a new buffer; absent for an unknown key or a damaged stream.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> get_asset(AssetMap const&, std::string_view key);
[[nodiscard]] std::vector<std::pair<std::string_view, std::span<std::uint8_t const>>> list_assets(AssetMap const&);
[[nodiscard]] std::vector<std::string_view> page_hashes(AssetMap const&, std::string_view page_key);

struct AssetResponse {
    std::vector<std::uint8_t> body;
    bool is_html { false };
    std::string key; // the key that gave the bytes
};

// Maps a request URL text of the internal origin to the asset that answers it.
// The error is "asset not found: {relative path}".
[[nodiscard]] base::Result<AssetResponse, std::string> resolve_asset_request(AssetMap const&, std::string_view request_url);

}
