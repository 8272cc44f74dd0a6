#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace context {

// The text of an embedded file of config/ by its path below config/ ("app.json"); absent when unknown.
[[nodiscard]] std::optional<std::string_view> config_file(std::string_view name);

// The values of config/app.json, read once.
struct BuiltinConfig {
    std::string product_name;
    std::string version;
    std::string bundle_identifier;
    std::string package_authors;
    std::string package_description;
    std::string package_slug;
    std::string frontend_dist;              // the start-page folder, relative to config/
    std::vector<std::string> bundle_icons;  // in packaging order
    std::vector<std::string> cloud_hosts; // apex host, www alias, hosting provider's alias
    std::vector<std::string> google_sign_in_hosts;
    std::vector<std::string> google_sign_in_suffixes;
    std::string local_dev_origin;    // "http://127.0.0.1:8899"
    std::string update_endpoint;     // "https://" + update-manifest host + "/latest.json"
    std::string update_public_key;   // minisign public key file, Base64, 152 characters
};

[[nodiscard]] BuiltinConfig const& builtin_config();

}
