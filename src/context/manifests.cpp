/*
 * Turns the compact manifest files into full permission manifests and resolves permission
 * identifiers against them. build_manifest_map reads each embedded file through
 * expand_manifest_file, which runs expand_manifest on every manifest key. That gives every listed
 * command an allow- and a deny- permission, adds the explicit permissions and checks the default
 * set. resolve_permission_identifier then uses a one-shot Resolver that splits an identifier at
 * its last colon, finds the manifest and entry, and expands default sets and bundles member by
 * member into a flat list. Qualified members are checked only at resolution, not while the map is
 * built.
 */
#include "context/manifests.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/ascii.h"
#include "base/diagnostics.h"
#include "base/verify.h"
#include "context/config.h"
#include "context/json_reading.h"

namespace context {

namespace {

// The manifests are written compactly in config/manifests/: per manifest, its commands and its default set.
//   "default_allows": commands whose allow- permissions form the default set, in member order;
//   "commands":       the manifest's further commands, outside the default set;
//   "default":        the default set written as member identifiers (exclusive with "default_allows");
//   "permissions":    permissions beyond the allow-/deny- pair of each command.
// Every command gets its pair of permissions here; a manifest with neither default form has no default set.
constexpr std::string_view MANIFEST_FILES[] = {
    "manifests/app-acl.json",
    "manifests/stock.json",
};

// Nesting limit for expand_bundle. The outermost bundle is expanded at depth 0 and each member one
// deeper, so a chain of eight bundles inside one another resolves, while a ninth level or any
// cycle fails.
constexpr std::size_t MAX_BUNDLE_DEPTH = 8;

// A command name is a non-empty run of characters that base::is_ascii_lower_alpha accepts, plus
// '_'; hyphens, colons and digits are refused.
bool is_command_name(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) { return base::is_ascii_lower_alpha(c) || c == '_'; });
}

// Permission identifiers take '-' where command names take '_', which is what pair_identifier
// produces. They can hold no ':', so a local identifier never looks qualified to split_identifier.
bool is_permission_name(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) { return base::is_ascii_lower_alpha(c) || c == '-'; });
}

// Example: prefix "allow-" and command "set_badge" give "allow-set-badge".
std::string pair_identifier(std::string_view prefix, std::string_view command)
{
    std::string identifier { prefix };
    for (char c : command)
        identifier.push_back(c == '_' ? '-' : c);
    return identifier;
}

// Rejects a malformed or repeated identifier. On success the permission is moved into the map,
// which is why its identifier is copied first for the duplicate message.
base::Status<std::string> add_permission(PermissionManifest& manifest, PermissionDef permission)
{
    if (!is_permission_name(permission.identifier))
        return base::err("bad permission identifier \"" + permission.identifier + "\"");
    auto identifier = permission.identifier;
    if (!manifest.permission_map.emplace(identifier, std::move(permission)).second)
        return base::err("permission \"" + identifier + "\" is defined twice");
    return base::Empty {};
}

// Only the exact prefix "allow-" fills allowed_commands; any other prefix fills denied_commands.
PermissionDef pair_permission(std::string_view prefix, std::string const& command)
{
    PermissionDef permission;
    permission.identifier = pair_identifier(prefix, command);
    (prefix == "allow-" ? permission.allowed_commands : permission.denied_commands).push_back(command);
    return permission;
}

// Stops at the first bad name or clash; expand_manifest then discards the whole manifest. A
// command listed twice, or in both "commands" and "default_allows", clashes as defined twice.
base::Status<std::string> add_commands(PermissionManifest& manifest, std::vector<std::string> const& commands)
{
    for (auto const& command : commands) {
        if (!is_command_name(command))
            return base::err("bad command name \"" + command + "\"");
        auto allow = add_permission(manifest, pair_permission("allow-", command));
        if (allow.is_error())
            return allow;
        auto deny = add_permission(manifest, pair_permission("deny-", command));
        if (deny.is_error())
            return deny;
    }
    return base::Empty {};
}

// Besides "identifier", only "allow", "deny" and "scope_allow" are read, and any other field is an
// error. An identifier equal to a pair identifier, such as "allow-x" when x is a listed command,
// is a duplicate.
base::Status<std::string> add_explicit_permission(PermissionManifest& manifest, nlohmann::json const& spec)
{
    if (!spec.is_object() || !spec.contains("identifier") || !spec["identifier"].is_string())
        return base::err(std::string { "a permission without an identifier" });
    PermissionDef permission;
    permission.identifier = spec["identifier"].get<std::string>();
    for (auto const& [field, value] : spec.items()) {
        if (field == "identifier")
            continue;
        if (field == "allow" || field == "deny") {
            auto commands = TRY(read_text_list(value, field));
            if (!std::ranges::all_of(commands, is_command_name))
                return base::err("permission \"" + permission.identifier + "\" names a bad command");
            (field == "allow" ? permission.allowed_commands : permission.denied_commands) = std::move(commands);
        } else if (field == "scope_allow") {
            if (!value.is_array())
                return base::err(std::string { "scope_allow is not a list" });
            // Scope entries are kept as JSON values without further checks.
            permission.scope_allow = std::vector<nlohmann::json>(value.begin(), value.end());
        } else {
            return base::err("unknown permission field \"" + field + "\"");
        }
    }
    return add_permission(manifest, std::move(permission));
}

// The default nlohmann object keeps its keys sorted, so fields are visited as commands, default,
// default_allows, permissions, whatever the file's order. The default set is checked only after
// the loop, so that order does not matter for it.
base::Result<PermissionManifest, std::string> expand_manifest(nlohmann::json const& spec)
{
    if (!spec.is_object())
        return base::err(std::string { "not an object" });
    PermissionManifest manifest;
    std::vector<std::string> default_allows;
    std::optional<std::vector<std::string>> default_members;
    for (auto const& [field, value] : spec.items()) {
        if (field == "default_allows" || field == "commands" || field == "default") {
            auto texts = TRY(read_text_list(value, field));
            if (field == "default") {
                default_members = std::move(texts);
                continue;
            }
            // add_commands only reads the list, so it can still be moved into default_allows
            // afterwards.
            TRY(add_commands(manifest, texts));
            if (field == "default_allows")
                default_allows = std::move(texts);
        } else if (field == "permissions") {
            if (!value.is_array())
                return base::err(std::string { "permissions is not a list" });
            for (auto const& permission : value)
                TRY(add_explicit_permission(manifest, permission));
        } else {
            return base::err("unknown field \"" + field + "\"");
        }
    }
    // Both default forms together are refused. contains also counts an empty "default_allows"
    // list.
    if (default_members && spec.contains("default_allows"))
        return base::err(std::string { "two default sets" });
    // Example: "default_allows": ["set_badge"] gives the member "allow-set-badge". An empty list
    // still makes a default set, with no members.
    if (!default_members && spec.contains("default_allows")) {
        default_members.emplace();
        for (auto const& command : default_allows)
            default_members->push_back(pair_identifier("allow-", command));
    }
    if (default_members) {
        // Unqualified members must name a permission of this manifest; qualified ones are checked when resolved.
        for (auto const& member : *default_members) {
            if (member.find(':') == std::string::npos && !manifest.permission_map.contains(member))
                return base::err("default member \"" + member + "\" names nothing");
        }
        // The set is always named "default", the entry name resolve_entry looks for.
        manifest.default_set = PermissionBundle { .identifier = "default", .description = {}, .members = std::move(*default_members) };
    }
    return manifest;
}

// Views into the text passed to split_identifier; they are valid only while that text lives.
struct SplitIdentifier {
    std::string_view manifest_key;
    std::string_view entry;
};

// Splits at the last colon. "a:b:c" gives key "a:b" and entry "c", and "x:default" gives key "x"
// and entry "default". Text without a colon belongs to OWN_MANIFEST_KEY.
SplitIdentifier split_identifier(std::string_view identifier)
{
    auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos)
        return { OWN_MANIFEST_KEY, identifier };
    return { identifier.substr(0, colon), identifier.substr(colon + 1) };
}

// Flattens one identifier into permissions, appending to m_resolved in member order; nothing drops
// a permission that two members name. Each resolution builds its own Resolver, and take empties
// it.
class Resolver {
public:
    explicit Resolver(ManifestMap const& manifests)
        : m_manifests(manifests)
    {
    }

    base::Status<std::string> resolve(std::string_view identifier)
    {
        auto split = split_identifier(identifier);
        auto manifest = m_manifests.find(std::string { split.manifest_key });
        if (manifest == m_manifests.end())
            return base::err("permission \"" + std::string { identifier } + "\" names no manifest");
        // Top-level resolution starts at depth 0.
        return resolve_entry(*manifest, split.entry, 0);
    }

    std::vector<ResolvedPermission> take() { return std::move(m_resolved); }

private:
    using Entry = ManifestMap::value_type;

    // "default" is tried first, then a permission, then a bundle, so a permission takes precedence
    // over a bundle of the same name.
    base::Status<std::string> resolve_entry(Entry const& manifest, std::string_view entry, std::size_t depth)
    {
        if (entry == "default") {
            // A manifest without a default set contributes nothing; that is not an error.
            if (!manifest.second.default_set)
                return base::Empty {};
            return expand_bundle(manifest, *manifest.second.default_set, depth);
        }
        auto const& permissions = manifest.second.permission_map;
        if (auto permission = permissions.find(std::string { entry }); permission != permissions.end()) {
            // The stored key view and pointer refer into m_manifests, so they stay valid only
            // while that map is unchanged.
            m_resolved.push_back({ manifest.first, &permission->second });
            return base::Empty {};
        }
        auto const& bundles = manifest.second.bundle_map;
        if (auto bundle = bundles.find(std::string { entry }); bundle != bundles.end())
            return expand_bundle(manifest, bundle->second, depth);
        return base::err("\"" + std::string { entry } + "\" names nothing in manifest \"" + manifest.first + "\"");
    }

    base::Status<std::string> expand_bundle(Entry const& manifest, PermissionBundle const& bundle, std::size_t depth)
    {
        // Bundles may name each other; a cycle in the data must not recurse without end.
        if (depth >= MAX_BUNDLE_DEPTH)
            return base::err("bundles of manifest \"" + manifest.first + "\" nest too deeply");
        for (auto const& member : bundle.members) {
            auto split = split_identifier(member);
            // A qualified member whose manifest exists resolves there. An unqualified member, or
            // one whose manifest key is unknown, is looked up whole in the bundle's own manifest,
            // where text holding a colon matches no permission.
            auto prefixed = member.find(':') == std::string::npos
                ? m_manifests.end()
                : m_manifests.find(std::string { split.manifest_key });
            auto status = prefixed != m_manifests.end()
                ? resolve_entry(*prefixed, split.entry, depth + 1)
                : resolve_entry(manifest, member, depth + 1);
            // The first failing member ends the expansion, and resolve_permission_identifier then
            // returns only the error.
            if (status.is_error())
                return status;
        }
        return base::Empty {};
    }

    ManifestMap const& m_manifests;
    std::vector<ResolvedPermission> m_resolved;
};

}

// Parsing with exceptions off yields a discarded value for malformed text, which is caught here.
// Manifest keys must be unique across every file expanded into the same map.
base::Status<std::string> expand_manifest_file(std::string_view json_text, ManifestMap& manifests)
{
    auto document = nlohmann::json::parse(json_text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return base::err(std::string { "manifest file is not a JSON object" });
    for (auto const& [key, spec] : document.items()) {
        auto manifest = expand_manifest(spec);
        if (manifest.is_error())
            return base::err("manifest \"" + key + "\": " + manifest.error());
        if (!manifests.emplace(key, std::move(*manifest)).second)
            return base::err("manifest \"" + key + "\" is defined twice");
    }
    return base::Empty {};
}

// Files are expanded in MANIFEST_FILES order into one map, so a key repeated in a later file fails
// there.
ManifestMap build_manifest_map()
{
    ManifestMap manifests;
    for (auto name : MANIFEST_FILES) {
        auto text = config_file(name);
        // The files are embedded at build time; a missing or malformed one is a fault of the build.
        VERIFY(text.has_value());
        auto expanded = expand_manifest_file(*text, manifests);
        if (expanded.is_error())
            base::write_diagnostic_line(std::string(name) + ": " + expanded.error());
        VERIFY(expanded.is_ok());
    }
    return manifests;
}

base::Result<std::vector<ResolvedPermission>, std::string> resolve_permission_identifier(
    ManifestMap const& manifests, std::string_view identifier)
{
    // A fresh Resolver per call, so no permissions from an earlier call carry over.
    Resolver resolver { manifests };
    TRY(resolver.resolve(identifier));
    return resolver.take();
}

}
