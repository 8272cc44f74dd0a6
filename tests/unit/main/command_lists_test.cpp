#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/manifests.h"
#include "fake/test_support.h"
#include "main/commands.h"
#include "main/grant.h"

namespace {

using nlohmann::json;

std::filesystem::path const CONFIG_DIR = std::filesystem::path(TENRU_SOURCE_DIR) / "config";

std::vector<std::string> texts_of(json const& array)
{
    return array.get<std::vector<std::string>>();
}

// The program's own commands that a list of permission identifiers lets a page call, in the order the
// permissions name them.
std::vector<std::string> own_commands_allowed_by(context::ManifestMap const& manifests, std::vector<std::string> const& permissions)
{
    std::vector<std::string> commands;
    for (auto const& identifier : permissions) {
        auto resolved = context::resolve_permission_identifier(manifests, identifier);
        EXPECT_TRUE(resolved.is_ok()) << identifier;
        if (!resolved)
            continue;
        for (auto const& permission : *resolved) {
            if (permission.manifest_key != context::OWN_MANIFEST_KEY)
                continue;
            for (auto const& command : permission.permission->allowed_commands)
                commands.push_back(command);
        }
    }
    return commands;
}

// The commands are listed four times: the dispatcher's table, the program's own manifest, the built-in
// grant and the company server's grant. A command added to or dropped from one list alone would be
// answered but refused, or granted but never answered.
TEST(CommandLists, the_dispatcher_the_manifest_and_both_grants_name_the_same_eleven_commands)
{
    std::vector<std::string> dispatched;
    for (auto name : shell::command_names())
        dispatched.emplace_back(name);
    ASSERT_EQ(dispatched.size(), 11u);

    auto acl = json::parse(fake::read_file(CONFIG_DIR / "manifests/app-acl.json"));
    EXPECT_EQ(texts_of(acl.at(context::OWN_MANIFEST_KEY).at("commands")), dispatched);

    auto manifests = context::build_manifest_map();
    auto builtin = json::parse(fake::read_file(CONFIG_DIR / "grants/builtin.json"));
    auto builtin_permissions = texts_of(builtin.at("permissions"));
    EXPECT_EQ(own_commands_allowed_by(manifests, builtin_permissions), dispatched);

    auto company = shell::custom_server_grant_json(fake::parsed("https://chat.acme.example/"));
    ASSERT_TRUE(company.is_ok()) << company.error();
    auto company_permissions = texts_of(json::parse(*company).at("permissions"));
    EXPECT_EQ(company_permissions, builtin_permissions);
    EXPECT_EQ(own_commands_allowed_by(manifests, company_permissions), dispatched);
}

}
