/*
 * Checks the permission manifests that context::build_manifest_map builds, and how
 * context::resolve_permission_identifier turns an identifier into permissions. All tests share one
 * map, which is built on first use. Iterating the map visits keys in byte order, and each
 * manifest's permission map does the same, so several tests pin exact orders and counts. The
 * resolve helper reports each result as "key/identifier" and records a failure on error.
 * only_permission insists on exactly one result. The last test gives malformed manifest text to
 * context::expand_manifest_file, working on a copy of the shared map.
 */
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/verify.h"
#include "context/manifests.h"

namespace {

using context::ManifestMap;
using context::PermissionDef;

ManifestMap const& manifests()
{
    static ManifestMap const map = context::build_manifest_map();
    return map;
}

// "manifest key/identifier" for each permission an identifier stands for, in order.
std::vector<std::string> resolve(std::string_view identifier)
{
    auto resolved = context::resolve_permission_identifier(manifests(), identifier);
    // The ternary calls error() only on a failed result. On failure the helper still returns an
    // empty list, so the caller's comparison also shows what was expected.
    EXPECT_TRUE(resolved.is_ok()) << identifier << ": " << (resolved.is_ok() ? "" : resolved.error());
    std::vector<std::string> names;
    if (resolved.is_ok()) {
        for (auto const& [key, permission] : *resolved)
            names.push_back(std::string { key } + "/" + permission->identifier);
    }
    return names;
}

PermissionDef const& only_permission(std::string_view identifier)
{
    auto resolved = context::resolve_permission_identifier(manifests(), identifier);
    // VERIFY stops the run instead of recording a failure, because the next line dereferences
    // front(), which would be undefined on an empty result.
    VERIFY(resolved.is_ok() && resolved->size() == 1);
    return *resolved->front().permission;
}

// Byte order puts "__app-acl__" first, since '_' (0x5F) is below 'c'. "core" comes before
// "core:app" because it is a prefix of it.
TEST(Manifests, sixteen_manifests_in_byte_order_of_key)
{
    std::vector<std::string> keys;
    for (auto const& [key, manifest] : manifests())
        keys.push_back(key);
    std::vector<std::string> const expected { "__app-acl__", "core", "core:app", "core:event", "core:image",
        "core:menu", "core:path", "core:resources", "core:tray", "core:webview", "core:window", "dialog",
        "notification", "opener", "updater", "window-state" };
    EXPECT_EQ(keys, expected);
}

// Commands are counted as the distinct names across both the allowed and the denied lists, so a
// pair of permissions counts its one command once. Most manifests have twice as many permissions
// as commands (core:window has 78 and 156). dialog has 3 and 10, because its four ask/confirm
// permissions come on top of its three pairs. opener has 3 and 7, adding allow-default-urls. core
// has no permissions, only a default set of 9 members.
TEST(Manifests, counts_of_commands_permissions_and_default_members)
{
    struct Case {
        std::string_view key;
        std::size_t commands;
        std::size_t permissions;
        std::size_t default_members;
    };
    // The own manifest has no default set; every stock manifest has one.
    constexpr Case cases[] = {
        { "__app-acl__", 11, 22, 0 },
        { "core", 0, 0, 9 },
        { "core:app", 15, 30, 8 },
        { "core:event", 4, 8, 4 },
        { "core:image", 5, 10, 5 },
        { "core:menu", 22, 44, 22 },
        { "core:path", 8, 16, 8 },
        { "core:resources", 1, 2, 1 },
        { "core:tray", 12, 24, 12 },
        { "core:webview", 18, 36, 4 },
        { "core:window", 78, 156, 28 },
        { "dialog", 3, 10, 3 },
        { "notification", 16, 32, 16 },
        { "opener", 3, 7, 3 },
        { "updater", 4, 8, 4 },
        { "window-state", 3, 6, 3 },
    };
    std::size_t permissions = 0;
    std::size_t default_sets = 0;
    // The per-manifest permissions add up to 411: 22+0+30+8+10+44+16+2+24+36+156+10+32+7+8+6. The
    // 15 default sets are the 16 manifests minus the own one.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // at() throws std::out_of_range for a missing key, and gtest reports that as a failure of
        // this test.
        auto const& manifest = manifests().at(std::string { c.key });
        std::set<std::string> commands;
        for (auto const& [identifier, permission] : manifest.permission_map) {
            commands.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
            commands.insert(permission.denied_commands.begin(), permission.denied_commands.end());
        }
        EXPECT_EQ(commands.size(), c.commands);
        EXPECT_EQ(manifest.permission_map.size(), c.permissions);
        EXPECT_EQ(manifest.default_set.has_value(), c.key != "__app-acl__");
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->description, "");
            EXPECT_EQ(manifest.default_set->members.size(), c.default_members);
            ++default_sets;
        }
        EXPECT_TRUE(manifest.bundle_map.empty());
        permissions += manifest.permission_map.size();
    }
    EXPECT_EQ(permissions, 411u);
    EXPECT_EQ(default_sets, 15u);
}

TEST(Manifests, permissions_follow_the_pair_rule_except_the_two_departures)
{
    std::set<std::string> const departures { "dialog/allow-ask", "dialog/allow-confirm", "dialog/deny-ask",
        "dialog/deny-confirm", "opener/allow-default-urls" };
    for (auto const& [key, manifest] : manifests()) {
        for (auto const& [identifier, permission] : manifest.permission_map) {
            SCOPED_TRACE(key + "/" + identifier);
            EXPECT_EQ(permission.identifier, identifier);
            // Only lower-case letters and hyphens are allowed, so no identifier in the map holds
            // the colon that resolution splits on.
            EXPECT_TRUE(std::ranges::all_of(identifier, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }));
            EXPECT_FALSE(permission.scope_deny.has_value());
            EXPECT_FALSE(permission.platforms.has_value());
            // A scope appears only on allow-default-urls, and a scope_deny appears nowhere.
            EXPECT_EQ(permission.scope_allow.has_value(), identifier == "allow-default-urls");
            if (departures.contains(key + "/" + identifier))
                continue;
            bool allow = identifier.starts_with("allow-");
            auto const& commands = allow ? permission.allowed_commands : permission.denied_commands;
            // ASSERT ends this test here, because front() on an empty list would be undefined.
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE((allow ? permission.denied_commands : permission.allowed_commands).empty());
            auto expected = commands.front();
            std::ranges::replace(expected, '_', '-');
            EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + expected);
        }
    }
}

// Every allow- permission comes before the first deny- only because 'a' sorts below 'd' in the
// map's byte order. The expected list is the eleven own commands, once with each prefix.
TEST(Manifests, own_manifest_holds_all_allow_permissions_before_the_first_deny)
{
    std::vector<std::string> identifiers;
    for (auto const& [identifier, permission] : manifests().at("__app-acl__").permission_map)
        identifiers.push_back(identifier);
    std::vector<std::string> const expected { "allow-alive", "allow-clear-server", "allow-expect-download",
        "allow-get-server", "allow-notify-msg", "allow-open-external", "allow-open-preview", "allow-set-badge",
        "allow-set-server", "allow-update-check", "allow-update-install", "deny-alive", "deny-clear-server",
        "deny-expect-download", "deny-get-server", "deny-notify-msg", "deny-open-external", "deny-open-preview",
        "deny-set-badge", "deny-set-server", "deny-update-check", "deny-update-install" };
    EXPECT_EQ(identifiers, expected);
    // With no colon, the identifier resolves in the own manifest. Its command keeps the underscore
    // that the identifier turns into a hyphen.
    EXPECT_EQ(only_permission("allow-expect-download").allowed_commands, std::vector<std::string> { "expect_download" });
}

TEST(Manifests, window_module_runs_from_activity_name_to_unminimize)
{
    auto const& permissions = manifests().at("core:window").permission_map;
    // The first and last entries in byte order of the 156 window permissions.
    EXPECT_EQ(permissions.begin()->first, "allow-activity-name");
    EXPECT_EQ(permissions.rbegin()->first, "deny-unminimize");
}

// "toolkit" sorts after "supports" and before "version" ('s' < 't' < 'v'). ASSERT_NE makes sure
// the iterator exists before prev and next are used on it.
TEST(Manifests, shell_version_query_sorts_between_multiple_windows_and_version)
{
    auto const& permissions = manifests().at("core:app").permission_map;
    auto query = permissions.find("allow-toolkit-version");
    ASSERT_NE(query, permissions.end());
    EXPECT_EQ(std::prev(query)->first, "allow-supports-multiple-windows");
    EXPECT_EQ(std::next(query)->first, "allow-version");
}

// An identifier without a colon belongs to the own manifest. Otherwise the text before the last
// colon is the manifest key, so core:window:allow-start-dragging splits into core:window and
// allow-start-dragging. "default" expands to the members of that manifest's default set in member
// order, not map order: opener lists allow-open-url before allow-default-urls, although byte order
// would swap them.
TEST(ManifestResolution, identifiers_resolve_in_the_manifest_before_the_last_colon)
{
    struct Case {
        std::string_view identifier;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "allow-update-install", { "__app-acl__/allow-update-install" } },
        { "deny-update-install", { "__app-acl__/deny-update-install" } },
        // The own manifest has no default set: its "default" stands for nothing, and is no error.
        { "default", {} },
        { "core:window:allow-start-dragging", { "core:window/allow-start-dragging" } },
        { "dialog:allow-ask", { "dialog/allow-ask" } },
        { "opener:allow-default-urls", { "opener/allow-default-urls" } },
        // The allow-close of the resources module, not the window module's.
        { "core:resources:default", { "core:resources/allow-close" } },
        { "opener:default", { "opener/allow-open-url", "opener/allow-reveal-item-in-dir", "opener/allow-default-urls" } },
        { "dialog:default", { "dialog/allow-message", "dialog/allow-save", "dialog/allow-open" } },
        { "core:event:default", { "core:event/allow-listen", "core:event/allow-unlisten", "core:event/allow-emit", "core:event/allow-emit-to" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(resolve(c.identifier), c.expected);
    }
    // A deny permission puts its command only in denied_commands.
    EXPECT_EQ(only_permission("deny-update-install").denied_commands, std::vector<std::string> { "update_install" });
    EXPECT_TRUE(only_permission("deny-update-install").allowed_commands.empty());
    // Both departures, allow-confirm and deny-ask, name the command "message" rather than one
    // derived from the identifier.
    EXPECT_EQ(only_permission("dialog:allow-confirm").allowed_commands, std::vector<std::string> { "message" });
    EXPECT_EQ(only_permission("dialog:deny-ask").denied_commands, std::vector<std::string> { "message" });

    auto const& urls = only_permission("opener:allow-default-urls");
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_TRUE(urls.denied_commands.empty());
    ASSERT_TRUE(urls.scope_allow.has_value());
    // The scope is turned back into JSON and dumped in compact form, so the four URL patterns must
    // come out in this exact order.
    EXPECT_EQ(nlohmann::json(*urls.scope_allow).dump(),
        R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

// "core:window" splits at its last colon into manifest "core" and entry "window", and core has no
// permissions. "core:window:" leaves an empty entry, and the empty text names no entry in the own
// manifest.
TEST(ManifestResolution, identifiers_that_name_nothing_are_errors)
{
    constexpr std::string_view cases[] = {
        "allow-nothing",
        "nothing:allow-alive",
        // "core:window" is the manifest "core" and its entry "window".
        "core:window",
        "core:allow-alive",
        "core:window:allow-alive",
        "",
        "core:window:",
    };
    for (auto identifier : cases) {
        SCOPED_TRACE(identifier);
        EXPECT_TRUE(context::resolve_permission_identifier(manifests(), identifier).is_error());
    }
}

// core's default set has nine members, each a module's default. Expanding them gives
// 8+4+28+4+8+5+1+22+12 = 92 permissions, in member order, so core:path comes first even though it
// does not come first by key.
TEST(ManifestResolution, core_default_reaches_the_92_module_defaults_in_member_order)
{
    auto names = resolve("core:default");
    ASSERT_EQ(names.size(), 92u);
    EXPECT_EQ(names.front(), "core:path/allow-resolve-directory");
    EXPECT_EQ(names.back(), "core:tray/allow-set-show-menu-on-left-click");

    // Runs of one manifest each, in the order of the members of core's default set.
    std::vector<std::pair<std::string, std::size_t>> runs;
    for (auto const& name : names) {
        // Everything before the first '/' is the manifest key, because resolve joins the key and
        // identifier with '/'.
        auto key = name.substr(0, name.find('/'));
        if (runs.empty() || runs.back().first != key)
            runs.emplace_back(key, 0);
        ++runs.back().second;
    }
    std::vector<std::pair<std::string, std::size_t>> const expected { { "core:path", 8 }, { "core:event", 4 },
        { "core:window", 28 }, { "core:webview", 4 }, { "core:app", 8 }, { "core:image", 5 },
        { "core:resources", 1 }, { "core:menu", 22 }, { "core:tray", 12 } };
    EXPECT_EQ(runs, expected);
    // allow-start-dragging is not among the 28 members of the window default set.
    EXPECT_EQ(std::ranges::count(names, "core:window/allow-start-dragging"), 0);
    // All 92 are distinct, so no permission is reached through two module defaults.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 92u);

    // A map built again resolves the same way.
    auto again = context::build_manifest_map();
    auto resolved = context::resolve_permission_identifier(again, "core:default");
    ASSERT_TRUE(resolved.is_ok());
    std::vector<std::string> names_again;
    for (auto const& [key, permission] : *resolved)
        names_again.push_back(std::string { key } + "/" + permission->identifier);
    EXPECT_EQ(names_again, names);
}

// The same command name appears in several manifests. Each holder must have its own PermissionDef,
// which the test checks by comparing addresses. Holders are gathered in key order, and that is the
// order the expected lists use.
TEST(ManifestResolution, same_command_name_in_several_manifests_stays_apart)
{
    struct Case {
        std::string_view command;
        std::vector<std::string_view> manifests;
    };
    Case const cases[] = {
        { "new", { "core:image", "core:menu", "core:tray" } },
        { "set_icon", { "core:menu", "core:tray", "core:window" } },
        { "close", { "core:resources", "core:window" } },
        { "is_enabled", { "core:menu", "core:window" } },
        { "set_enabled", { "core:menu", "core:window" } },
        { "set_title", { "core:tray", "core:window" } },
        { "show", { "core:window", "notification" } },
        { "register_listener", { "core:app", "notification" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string_view> holders;
        std::set<PermissionDef const*> permissions;
        for (auto const& [key, manifest] : manifests()) {
            for (auto const& [identifier, permission] : manifest.permission_map) {
                // Only allowed_commands are searched, so each holding manifest shows up once,
                // through its allow- permission.
                if (std::ranges::count(permission.allowed_commands, c.command) == 0)
                    continue;
                holders.push_back(key);
                permissions.insert(&permission);
            }
        }
        EXPECT_EQ(holders, c.manifests);
        EXPECT_EQ(permissions.size(), c.manifests.size());
    }

    // No stock command shares a name with one of the program's own.
    std::set<std::string> own;
    for (auto const& [identifier, permission] : manifests().at("__app-acl__").permission_map)
        own.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
    for (auto const& [key, manifest] : manifests()) {
        if (key == "__app-acl__")
            continue;
        for (auto const& [identifier, permission] : manifest.permission_map) {
            for (auto const& command : permission.allowed_commands)
                EXPECT_FALSE(own.contains(command)) << key << " " << command;
        }
    }
}

// Each case is a one-manifest file. "command twice" shows that default_allows also declares
// commands. "permission clashes with a pair" fails because commands ["a"] already makes allow-a.
TEST(ManifestFile, malformed_files_are_refused)
{
    struct Case {
        std::string_view name;
        std::string_view text;
    };
    // "manifest already defined" fails because expansion adds to a map that already holds the own
    // manifest.
    constexpr Case cases[] = {
        { "not JSON", R"({"m": )" },
        { "not an object", R"(["m"])" },
        { "manifest not an object", R"({"m": []})" },
        { "unknown field", R"({"m": {"command": ["a"]}})" },
        { "command with a hyphen", R"({"m": {"commands": ["a-b"]}})" },
        { "command in capitals", R"({"m": {"commands": ["Open"]}})" },
        { "command twice", R"({"m": {"commands": ["a"], "default_allows": ["a"]}})" },
        { "both default forms", R"({"m": {"default_allows": ["a"], "default": ["allow-a"]}})" },
        { "default member names nothing", R"({"m": {"commands": ["a"], "default": ["allow-b"]}})" },
        { "permission clashes with a pair", R"({"m": {"commands": ["a"], "permissions": [{"identifier": "allow-a"}]}})" },
        { "permission with an unknown field", R"({"m": {"permissions": [{"identifier": "allow-x", "scope": []}]}})" },
        { "manifest already defined", R"({"__app-acl__": {}})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh copy, so whatever an expansion does before it fails cannot reach
        // the shared map or the next case.
        auto map = manifests();
        EXPECT_TRUE(context::expand_manifest_file(c.text, map).is_error());
    }
}

}
