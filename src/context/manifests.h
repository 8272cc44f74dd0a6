#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace context {

struct PermissionDef {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionBundle {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionBundle> default_set;
    std::map<std::string, PermissionDef> permission_map; // byte order of identifier
    std::map<std::string, PermissionBundle> bundle_map;
};

// Manifest key -> manifest, in byte order of the key.
using ManifestMap = std::map<std::string, PermissionManifest>;

}

namespace context {

// The sixteen manifests, expanded from config/ by the pair rule.
[[nodiscard]] ManifestMap build_manifest_map();

}
