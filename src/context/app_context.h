#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/access.h"
#include "context/assets.h"
#include "context/manifests.h"
#include "update/semver.h"

namespace context {

struct AppSettings {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string bundle_identifier;
    std::optional<std::string> frontend_dist;
    std::vector<std::string> bundle_icons;
    bool global_bridge { true };
    std::map<std::string, nlohmann::json> plugin_settings;
};

struct PackageMeta {
    std::string package_name;
    update::SemanticVersion package_version;
    std::string_view package_authors;
    std::string_view package_description;
    std::string_view package_slug;
};

struct WindowIcon {
    std::span<std::uint8_t const> rgba;
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

struct AppContext {
    AppSettings settings;
    std::unique_ptr<AssetMap> assets;
    std::optional<WindowIcon> window_icon;
    PackageMeta package;
    ManifestMap manifests;
    CommandAccessTable access_table;
    bool own_commands_guarded { true };
    std::optional<std::vector<std::string_view>> page_scripts;
};

// Materialises the built-in context. Every failure is fatal: it raises a ContextBuildFailure that names
// the failed value's error and the place in the shell's entry module where the context is created.
void build_app_context(std::unique_ptr<AppContext>& place, AssetMap assets,
    std::source_location where = std::source_location::current());

// The one exception of the program: a fatal error while the context is built, caught by the context
// thread's entry and handed to start-up through the join slot.
struct ContextBuildFailure {
    std::string description;
};

}
