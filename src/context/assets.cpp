#include "context/assets.h"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

#include "base/utf8.h"
#include "tenru_embedded.h"
#include "url/percent_encoding.h"

namespace context {

namespace {

constexpr size_t DECODE_CHUNK = 4096;

std::optional<std::span<std::uint8_t const>> stored_bytes(AssetMap const& map, std::string_view key)
{
    // Keys are compared byte for byte: no case folding, no decoding.
    auto it = std::find_if(
        map.entries.begin(), map.entries.end(), [&](AssetEntry const& entry) { return entry.key == key; });
    if (it == map.entries.end())
        return std::nullopt;
    return it->stored;
}

}

AssetMap embedded_asset_map()
{
    return AssetMap { generated::ASSET_ENTRIES, {}, {} };
}

void prepare_assets(AssetMap const&)
{
    // The table is constant data; there is nothing to set up.
}

std::optional<std::vector<std::uint8_t>> get_asset(AssetMap const& map, std::string_view key)
{
    auto stored = stored_bytes(map, key);
    if (!stored)
        return std::nullopt;

    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> plain;
    plain.reserve(stored->size());
    std::array<std::uint8_t, DECODE_CHUNK> output {};
    size_t offset = 0;
    auto result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (true) {
        size_t available_in = std::min(DECODE_CHUNK, stored->size() - offset);
        std::uint8_t const* next_in = stored->data() + offset;
        do {
            size_t available_out = output.size();
            std::uint8_t* next_out = output.data();
            result = BrotliDecoderDecompressStream(
                decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
            plain.insert(plain.end(), output.data(), next_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        offset = static_cast<size_t>(next_in - stored->data());
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            break;
        // The stream wants more but the stored bytes are used up: it was cut short.
        if (offset == stored->size())
            return std::nullopt;
    }
    // Bytes left over after the end of the stream mean the stored data is not one whole stream either.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || offset != stored->size())
        return std::nullopt;
    return plain;
}

std::vector<std::pair<std::string_view, std::span<std::uint8_t const>>> list_assets(AssetMap const& map)
{
    std::vector<std::pair<std::string_view, std::span<std::uint8_t const>>> assets;
    for (auto const& entry : map.entries)
        assets.emplace_back(entry.key, entry.stored);
    return assets;
}

std::vector<std::string_view> page_hashes(AssetMap const& map, std::string_view page_key)
{
    std::vector<std::string_view> hashes(map.csp_hashes.begin(), map.csp_hashes.end());
    for (auto const& [key, page] : map.page_csp_hashes) {
        if (key == page_key)
            hashes.insert(hashes.end(), page.begin(), page.end());
    }
    return hashes;
}

base::Result<AssetResponse, std::string> resolve_asset_request(AssetMap const& map, std::string_view request_url)
{
    // 1. The query and the fragment play no part in the lookup.
    std::string_view text = request_url.substr(0, request_url.find_first_of("?#"));
    // 2. Only the internal origin has a path here; any other text asks for the start page.
    std::string_view path;
    if (text.starts_with(INTERNAL_ORIGIN))
        path = text.substr(INTERNAL_ORIGIN.size());
    // 3. One trailing slash goes.
    if (path.ends_with('/'))
        path.remove_suffix(1);
    // 4. Percent-decode, with ill-formed UTF-8 made into replacement characters.
    std::string decoded = base::replace_invalid_utf8(url::percent_decode(path));
    // 5. The relative path.
    std::string relative;
    if (decoded.empty())
        relative = "index.html";
    else
        relative = decoded.starts_with('/') ? decoded.substr(1) : decoded;
    // 6. A request path that began with "//" keeps its second slash as the key's own.
    std::string key = relative.starts_with('/') ? relative : "/" + relative;
    // 7. The fallbacks, in order; the last one is the start page.
    std::array<std::string, 4> candidates { key, key + ".html", key + "/index.html", "/index.html" };
    for (auto& candidate : candidates) {
        if (auto body = get_asset(map, candidate)) {
            bool is_html = candidate.ends_with(".html");
            return AssetResponse { std::move(*body), is_html, std::move(candidate) };
        }
    }
    return base::err("asset not found: " + relative);
}

}
