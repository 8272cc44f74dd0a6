/*
 * Checks the update manifest text and the updater's JSON settings field by field and turns them
 * into typed values, returning the first problem as the end of a sentence. The parsed manifest
 * feeds offers_update. Once the package's signature has verified, check_release_comment ties that
 * signature to the version the manifest offers.
 */
#include "update/manifest.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"

namespace update {

bool starts_with_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    return base::equals_ignoring_ascii_case(url.substr(0, scheme.size()), scheme);
}

base::Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text)
{
    // The null callback and false make nlohmann::json return a discarded value instead of throwing
    // on malformed text.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return base::err(std::string("it is not a JSON object"));
    auto text_field = [&](char const* name) -> std::optional<std::string> {
        auto found = json.find(name);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto version_text = text_field("version");
    auto url = text_field("url");
    auto signature_text = text_field("signature");
    if (!version_text || !url || !signature_text)
        return base::err(std::string("it needs the texts \"version\", \"url\" and \"signature\""));

    auto version = parse_semantic_version(*version_text);
    if (!version)
        return base::err("its version is not valid: " + version.release_error());
    if (!starts_with_https(*url))
        return base::err(std::string("its package address is not an https address"));
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature)
        return base::err("its signature is not valid: " + signature.release_error());
    return UpdateManifest { std::move(*version_text), std::move(*version), std::move(*url), std::move(*signature) };
}

base::Result<UpdaterSettings, std::string> read_updater_settings(nlohmann::json const& settings)
{
    if (!settings.is_object())
        return base::err(std::string("the updater settings are not an object"));
    auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() || !endpoints->front().is_string())
        return base::err(std::string("the updater settings name no endpoint"));
    // Only the first endpoint is used; later entries are neither read nor checked.
    auto endpoint = endpoints->front().get<std::string>();
    if (!starts_with_https(endpoint))
        return base::err(std::string("the update endpoint is not an https address"));

    auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string())
        return base::err(std::string("the updater settings have no public key"));
    // The setting holds Base64 of the whole public-key file text, comment line included, so it is
    // decoded before that file is parsed.
    auto key_file = decode_base64(pubkey->get<std::string>());
    if (!key_file)
        return base::err(std::string("the updater's public key is not Base64"));
    auto key = parse_minisign_public_key(*key_file);
    if (!key)
        return base::err("the updater's public key is not valid: " + key.release_error());
    return UpdaterSettings { std::move(endpoint), *key };
}

bool offers_update(UpdateManifest const& manifest, SemanticVersion const& current_version)
{
    // Only a strictly newer version counts. An equal one, or one that differs only in build
    // metadata, offers nothing.
    return compare_semantic_versions(manifest.version, current_version) == std::strong_ordering::greater;
}

std::string release_comment(std::string_view product, std::string_view version_text)
{
    return std::string(product) + " " + std::string(version_text);
}

base::Status<std::string> check_release_comment(UpdateManifest const& manifest, std::string_view product)
{
    // Built from the version text as written, not the parsed version. So product "App" with
    // "1.2.0+b7" expects exactly "App 1.2.0+b7".
    auto expected = release_comment(product, manifest.version_text);
    if (manifest.signature.trusted_comment != expected)
        return base::err("the update package is not signed as " + expected);
    return base::Empty {};
}

}
