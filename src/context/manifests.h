#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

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

// The manifest that unqualified identifiers name: the program's own commands.
inline constexpr std::string_view OWN_MANIFEST_KEY = "__app-acl__";

}

namespace context {

// The sixteen manifests, expanded from config/ by the pair rule.
[[nodiscard]] ManifestMap build_manifest_map();

// Expands one compact manifest file (an object keyed by manifest key) into `manifests`. The error names the
// manifest and what is wrong with it; on error `manifests` may hold part of the file.
[[nodiscard]] base::Status<std::string> expand_manifest_file(std::string_view json_text, ManifestMap& manifests);

// One permission that an identifier stands for, with the key of the manifest that holds it. Both point into
// the manifest map, which outlives every resolution.
struct ResolvedPermission {
    std::string_view manifest_key;
    PermissionDef const* permission { nullptr };
};

// The permissions an identifier stands for, in member order. An identifier that names nothing is an error;
// a "default" of a manifest without a default set stands for no permission.
[[nodiscard]] base::Result<std::vector<ResolvedPermission>, std::string> resolve_permission_identifier(
    ManifestMap const&, std::string_view identifier);

}
