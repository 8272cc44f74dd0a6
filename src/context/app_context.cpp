#include "context/app_context.h"

#include <utility>

#include "context/config.h"
#include "tenru_embedded.h"

namespace context {

namespace {

// The built-in data always parses and compiles; should it ever not, starting is impossible, and the
// failure names the value's own error and the place that asked for the context.
[[noreturn]] void fail(std::string const& error, std::source_location const& where)
{
    throw ContextBuildFailure { error + " at " + where.file_name() + ":" + std::to_string(where.line()) + ":"
        + std::to_string(where.column()) };
}

AppSettings builtin_settings(BuiltinConfig const& config)
{
    AppSettings settings;
    settings.product_name = config.product_name;
    settings.version = config.version;
    settings.bundle_identifier = config.bundle_identifier;
    settings.global_bridge = true;
    settings.frontend_dist = config.frontend_dist;
    settings.bundle_icons = config.bundle_icons;
    // The updater is the one plugin with settings of its own; every other plugin runs with its defaults.
    nlohmann::json updater = nlohmann::json::object();
    updater["endpoints"] = nlohmann::json::array({ config.update_endpoint });
    updater["pubkey"] = config.update_public_key;
    settings.plugin_settings.emplace("updater", std::move(updater));
    return settings;
}

}

void build_app_context(std::unique_ptr<AppContext>& place, AssetMap assets, std::source_location where)
{
    auto const& config = builtin_config();

    AppSettings settings = builtin_settings(config);
    auto boxed_assets = std::make_unique<AssetMap>(std::move(assets));
    WindowIcon window_icon { generated::WINDOW_ICON_RGBA, generated::WINDOW_ICON_WIDTH, generated::WINDOW_ICON_HEIGHT };

    PackageMeta package;
    package.package_name = config.product_name;
    auto version = update::parse_semantic_version(config.version);
    if (!version)
        fail(version.error(), where);
    package.package_version = std::move(*version);
    package.package_authors = config.package_authors;
    package.package_description = config.package_description;
    package.package_slug = config.package_slug;

    ManifestMap manifests = build_manifest_map();
    auto access_table = build_builtin_access_table(manifests);
    if (!access_table)
        fail(access_table.error(), where);

    // The page-side scripts go with the page global, and only with it.
    std::optional<std::vector<std::string_view>> page_scripts;
    if (settings.global_bridge)
        page_scripts.emplace(generated::GLOBAL_PAGE_SCRIPTS.begin(), generated::GLOBAL_PAGE_SCRIPTS.end());
    auto context = std::make_unique<AppContext>(AppContext {
        .settings = std::move(settings),
        .assets = std::move(boxed_assets),
        .window_icon = window_icon,
        .package = std::move(package),
        .manifests = std::move(manifests),
        .access_table = std::move(*access_table),
        .own_commands_guarded = true,
        .page_scripts = std::move(page_scripts),
    });
    place = std::move(context);
}

}
