#include "context/config.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/verify.h"
#include "tenru_embedded.h"

namespace context {

std::optional<std::string_view> config_file(std::string_view name)
{
    auto files = generated::CONFIG_FILES;
    auto it = std::lower_bound(files.begin(), files.end(), name,
        [](generated::ConfigFile const& file, std::string_view wanted) { return file.name < wanted; });
    if (it == files.end() || it->name != name)
        return std::nullopt;
    return it->text;
}

namespace {

// config/app.json is checked to be JSON when it is embedded; a missing or mistyped key is a fault of the
// build's own data, so it ends the process like any other programming error.
std::string text_of(nlohmann::json const& object, char const* key)
{
    auto it = object.find(key);
    VERIFY(it != object.end() && it->is_string());
    return it->get<std::string>();
}

std::vector<std::string> texts_of(nlohmann::json const& object, char const* key)
{
    auto it = object.find(key);
    VERIFY(it != object.end() && it->is_array());
    std::vector<std::string> texts;
    for (auto const& item : *it) {
        VERIFY(item.is_string());
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

BuiltinConfig read_builtin_config()
{
    auto text = config_file("app.json");
    VERIFY(text.has_value());
    auto json = nlohmann::json::parse(*text, nullptr, false);
    VERIFY(json.is_object());
    BuiltinConfig config;
    config.product_name = text_of(json, "product_name");
    config.version = text_of(json, "version");
    config.bundle_identifier = text_of(json, "bundle_identifier");
    config.package_authors = text_of(json, "package_authors");
    config.package_description = text_of(json, "package_description");
    config.package_slug = text_of(json, "package_slug");
    config.frontend_dist = text_of(json, "frontend_dist");
    config.bundle_icons = texts_of(json, "bundle_icons");
    config.cloud_hosts = texts_of(json, "cloud_hosts");
    config.google_sign_in_hosts = texts_of(json, "google_sign_in_hosts");
    config.google_sign_in_suffixes = texts_of(json, "google_sign_in_suffixes");
    config.local_dev_origin = text_of(json, "local_dev_origin");
    config.update_endpoint = "https://" + text_of(json, "update_manifest_host") + "/latest.json";
    config.update_public_key = text_of(json, "update_public_key");
    return config;
}

}

BuiltinConfig const& builtin_config()
{
    // Read on first use and never changed; the initialisation of a function-local static is thread-safe.
    static BuiltinConfig const config = read_builtin_config();
    return config;
}

}
