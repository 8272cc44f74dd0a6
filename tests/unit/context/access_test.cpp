/*
 * Tests the command access authority over the built-in access table. builtin_table builds the
 * table from the shared manifest map, and builtin_authority wraps it so that own commands are
 * checked too. Each test asks check_command_access about a command key, a window label, a web-view
 * label and a calling page. Some tests first add JSON grants with add_access_grant and then
 * inspect table_snapshot; grant_texts flattens a key's grants to text so that whole lists can be
 * compared.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "context/access.h"
#include "context/config.h"

namespace {

using context::AccessAuthority;
using context::CallingPage;
using context::CommandAccessTable;

// Built once and shared by every table and authority in these tests.
context::ManifestMap const& manifests()
{
    static context::ManifestMap const map = context::build_manifest_map();
    return map;
}

// When the table cannot be built, the error is recorded as a test failure and an empty table is
// returned, so later assertions fail instead of the test dereferencing an error.
CommandAccessTable builtin_table()
{
    auto table = context::build_builtin_access_table(manifests());
    EXPECT_TRUE(table.is_ok()) << (table.is_ok() ? "" : table.error());
    return table.is_ok() ? std::move(*table) : CommandAccessTable {};
}

// The last argument true makes own commands go through the table as well; the last test builds an
// authority with false to show the difference.
AccessAuthority builtin_authority() { return AccessAuthority(manifests(), builtin_table(), true); }

// Local pages carry no URL. A remote page carries the URL text it reports, which the authority
// parses on each check.
CallingPage local_page() { return { CallingPage::Kind::Local, {} }; }
CallingPage remote_page(std::string url) { return { CallingPage::Kind::Remote, std::move(url) }; }

// Each grant of a key as text: "local" or the remote URL text, with its window patterns.
std::vector<std::string> grant_texts(CommandAccessTable const& table, std::string const& key)
{
    std::vector<std::string> texts;
    for (auto const& grant : table.allowed.at(key)) {
        // A local caller becomes "local" and a remote one the URL text of its shared pattern; each
        // window pattern follows after a space, giving for example "local main preview".
        std::string text = std::holds_alternative<context::LocalOrigin>(grant.caller_origin)
            ? std::string { "local" }
            : std::get<std::shared_ptr<context::OriginPattern const>>(grant.caller_origin)->url_text;
        for (auto const& window : grant.window_patterns)
            text += " " + window.text();
        // The grants compared here are expected to have no web-view patterns and no scope, so the
        // text form drops nothing.
        EXPECT_TRUE(grant.webview_patterns.empty());
        EXPECT_FALSE(grant.scope_ref.has_value());
        texts.push_back(text);
    }
    return texts;
}

std::string company_grant(std::string_view origin)
{
    return R"({"identifier":"custom-server-test","windows":["main","preview"],"remote":{"urls":[")" + std::string { origin }
        + R"(/*",")" + std::string { origin } + R"("]},"permissions":["core:default","core:window:allow-start-dragging",)"
        + R"("allow-alive","allow-set-badge","allow-notify-msg","allow-open-external","allow-open-preview",)"
        + R"("allow-expect-download","allow-update-check","allow-update-install","allow-set-server",)"
        + R"("allow-get-server","allow-clear-server"]})";
}

// Expects 104 keys, no denials or scopes, and the same four grants on every key, in order: local
// pages, two cloud hosts and the development origin, each in main and preview; 104 keys times 4
// makes the 416 grants counted below.
TEST(BuiltinAccessTable, holds_104_keys_with_the_same_four_grants_each)
{
    auto table = builtin_table();
    ASSERT_EQ(table.allowed.size(), 104u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    EXPECT_TRUE(table.global_scopes.empty());
    // The map is ordered, so begin and rbegin give the first and last keys in byte order.
    EXPECT_EQ(table.allowed.begin()->first, "alive");
    EXPECT_EQ(table.allowed.rbegin()->first, "update_install");

    std::vector<std::string> const four { "local main preview", "https://tenru.chat main preview",
        "https://www.tenru.chat main preview", "http://127.0.0.1:8899 main preview" };
    std::size_t grants = 0;
    std::map<std::string, std::size_t> per_module;
    for (auto const& [key, list] : table.allowed) {
        SCOPED_TRACE(key);
        EXPECT_EQ(grant_texts(table, key), four);
        grants += list.size();
        // The module is the text between the seven characters of "plugin:" and the '|', so
        // "plugin:window|close" counts under "window"; other keys count as "own". The expected
        // counts add up to 11+8+4+5+22+8+1+12+4+29 = 104.
        if (key.starts_with("plugin:"))
            ++per_module[key.substr(7, key.find('|') - 7)];
        else
            ++per_module["own"];
    }
    EXPECT_EQ(grants, 416u);
    std::map<std::string, std::size_t> const expected { { "own", 11 }, { "app", 8 }, { "event", 4 }, { "image", 5 },
        { "menu", 22 }, { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "webview", 4 }, { "window", 29 } };
    EXPECT_EQ(per_module, expected);

    // The "plugin:" keys sit between the own commands open_preview and set_badge; the shell-version query of
    // the app module sorts into its place.
    auto first_plugin = table.allowed.find("plugin:app|bundle_type");
    ASSERT_NE(first_plugin, table.allowed.end());
    // "plugin:" keys sort after "open_preview" and before "set_badge" because 'p' falls between
    // 'o' and 's'; the neighbour checks show that no other key sits between them.
    EXPECT_EQ(std::prev(first_plugin)->first, "open_preview");
    EXPECT_EQ(std::next(table.allowed.find("plugin:window|title"))->first, "set_badge");
    auto query = table.allowed.find("plugin:app|toolkit_version");
    ASSERT_NE(query, table.allowed.end());
    // "toolkit_version" falls between "supports_multiple_windows" and "version" because 't' lies
    // between 's' and 'v'.
    EXPECT_EQ(std::prev(query)->first, "plugin:app|supports_multiple_windows");
    EXPECT_EQ(std::next(query)->first, "plugin:app|version");
    // Of the window commands, dragging and the internal maximize toggle are granted, while close
    // is not.
    EXPECT_TRUE(table.allowed.contains("plugin:window|start_dragging"));
    EXPECT_TRUE(table.allowed.contains("plugin:window|internal_toggle_maximize"));
    EXPECT_FALSE(table.allowed.contains("plugin:window|close"));
}

TEST(BuiltinAccessTable, grant_names_the_origins_of_the_app_settings)
{
    // The built-in grant's remote URLs must be exactly the https forms of the first two configured
    // cloud hosts, followed by the development origin, in that order; the development origin's own
    // text is pinned as well.
    auto text = context::config_file("grants/builtin.json");
    ASSERT_TRUE(text.has_value());
    auto grant = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(grant.is_object());
    auto const& config = context::builtin_config();
    ASSERT_GE(config.cloud_hosts.size(), 2u);
    nlohmann::json const expected = { "https://" + config.cloud_hosts[0], "https://" + config.cloud_hosts[1],
        config.local_dev_origin };
    EXPECT_EQ(grant["remote"]["urls"], expected);
    EXPECT_EQ(config.local_dev_origin, "http://127.0.0.1:8899");
}

TEST(CommandKey, names_own_core_and_plugin_commands)
{
    // A key for the own ACL name is the bare command; "core:window" drops its "core:" prefix; any
    // other plugin name stays as written. Both plugin forms become "plugin:<name>|<command>".
    EXPECT_EQ(context::command_key("__app-acl__", "set_server"), "set_server");
    EXPECT_EQ(context::command_key("core:window", "start_dragging"), "plugin:window|start_dragging");
    EXPECT_EQ(context::command_key("window-state", "filename"), "plugin:window-state|filename");
}

// One row of a decision table: a label for the trace, the command key, the label, the calling page
// and the expected answer.
struct Decision {
    std::string_view name;
    std::string_view key;
    std::string_view window;
    CallingPage page;
    bool admitted;
};

void expect_decisions(AccessAuthority const& authority, std::vector<Decision> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's label is passed as both the window and the web-view label, so each row tests a
        // single label.
        EXPECT_EQ(authority.check_command_access(c.key, c.window, c.window, c.page), c.admitted);
    }
}

TEST(AccessCheck, decides_the_built_in_origins_and_windows)
{
    auto authority = builtin_authority();
    // Turned on so that the rows for the development origin can be admitted.
    authority.set_development_mode(context::DevelopmentMode::On);
    // The rows show that a remote origin must match scheme, host and port exactly. Writing the
    // default port :443 still matches; another port, http for https, a sub-domain, an alias or
    // another host does not. Path, query and fragment do not count, window labels compare
    // case-sensitively, and an unparsable or empty URL is refused.
    expect_decisions(authority, {
        { "start page get_server", "get_server", "main", local_page(), true },
        { "start page set_server", "set_server", "main", local_page(), true },
        { "start page clear_server", "clear_server", "main", local_page(), true },
        { "start page drags", "plugin:window|start_dragging", "main", local_page(), true },
        { "start page maximizes", "plugin:window|internal_toggle_maximize", "main", local_page(), true },
        { "apex app with query and fragment", "alive", "preview", remote_page("https://tenru.chat/app?x=1#top"), true },
        { "apex with the default port written", "alive", "main", remote_page("https://tenru.chat:443/app"), true },
        { "apex on another port", "alive", "preview", remote_page("https://tenru.chat:8443/app?x=1#top"), false },
        { "apex over http", "alive", "main", remote_page("http://tenru.chat/app"), false },
        { "www alias", "alive", "main", remote_page("https://www.tenru.chat/app"), true },
        { "provider alias", "alive", "main", remote_page("https://tenru-chat.edgeapp.dev/app"), false },
        { "google sign-in", "alive", "main", remote_page("https://accounts.google.com/signin"), false },
        { "sub-domain of the apex", "alive", "main", remote_page("https://evil.tenru.chat/app"), false },
        { "dev origin root", "alive", "main", remote_page("http://127.0.0.1:8899/"), true },
        { "dev origin deep path", "set_badge", "preview", remote_page("http://127.0.0.1:8899/a/b/c?q#f"), true },
        { "dev address over https", "alive", "main", remote_page("https://127.0.0.1:8899/"), false },
        { "loopback name", "alive", "main", remote_page("http://localhost:8899/"), false },
        { "dev address on another port", "alive", "main", remote_page("http://127.0.0.1:8900/"), false },
        { "window Main", "alive", "Main", remote_page("https://tenru.chat/app"), false },
        { "other window, start page", "get_server", "settings", local_page(), false },
        { "window close from start page", "plugin:window|close", "main", local_page(), false },
        { "window close from apex", "plugin:window|close", "main", remote_page("https://tenru.chat/app"), false },
        { "dialog plugin", "plugin:dialog|message", "main", local_page(), false },
        { "notification plugin", "plugin:notification|notify", "main", remote_page("https://tenru.chat/app"), false },
        { "opener plugin", "plugin:opener|open_url", "main", local_page(), false },
        { "updater plugin", "plugin:updater|install", "main", remote_page("http://127.0.0.1:8899/"), false },
        { "window-state plugin", "plugin:window-state|filename", "main", local_page(), false },
        { "unknown key", "no_such_command", "main", local_page(), false },
        { "unparsable page URL", "alive", "main", remote_page("https://tenru.chat:99999/"), false },
        { "empty page URL", "alive", "main", remote_page(""), false },
        // A remote page that claims the local scheme is still judged as remote.
        { "remote page at the internal address", "alive", "main", remote_page("tenru://localhost/index.html"), false },
    });
}

// The development origin is a loopback port where any program of this computer may listen: its pages
// speak for the developer only while the program was started on a development URL.
TEST(AccessCheck, the_development_origin_is_admitted_only_in_development_mode)
{
    // Left in its initial mode, the authority refuses the development origin but still admits the
    // start page and the cloud host.
    auto authority = builtin_authority();
    expect_decisions(authority, {
        { "dev origin root", "alive", "main", remote_page("http://127.0.0.1:8899/"), false },
        { "dev origin in the preview", "set_server", "preview", remote_page("http://127.0.0.1:8899/app"), false },
        { "start page", "set_server", "main", local_page(), true },
        { "apex app", "alive", "preview", remote_page("https://tenru.chat/app"), true },
    });
    // Each mode change takes effect on the very next check, without rebuilding the authority.
    authority.set_development_mode(context::DevelopmentMode::On);
    EXPECT_TRUE(authority.check_command_access("set_server", "preview", "preview", remote_page("http://127.0.0.1:8899/app")));
    authority.set_development_mode(context::DevelopmentMode::Off);
    EXPECT_FALSE(authority.check_command_access("set_server", "preview", "preview", remote_page("http://127.0.0.1:8899/app")));

    // Chosen as the company server, the same origin has its own grant, in either mode.
    ASSERT_TRUE(authority.add_access_grant(company_grant("http://127.0.0.1:8899")).is_ok());
    EXPECT_TRUE(authority.check_command_access("alive", "main", "main", remote_page("http://127.0.0.1:8899/app")));
    // The table itself is as the built-in grant wrote it.
    EXPECT_EQ(authority.table_snapshot().allowed.at("alive").size(), 7u);
}

// The authority keeps the last page URL it parsed; a page that moved on must be judged by its new URL.
TEST(AccessCheck, judges_each_call_by_the_url_it_names)
{
    // Admitted and refused URLs alternate, so an answer left over from the previous call's parse
    // would show up as a wrong result; among the refused ones are a host that only begins with the
    // cloud host's name and a text that is not a URL.
    auto authority = builtin_authority();
    std::string_view const urls[] = { "https://tenru.chat/app", "https://tenru.chat/app", "https://tenru.chat.evil.example/app",
        "not a url", "https://tenru.chat/app", "http://tenru.chat/app" };
    bool const expected[] = { true, true, false, false, true, false };
    for (std::size_t i = 0; i < std::size(urls); ++i) {
        SCOPED_TRACE(urls[i]);
        EXPECT_EQ(authority.check_command_access("alive", "main", "main", remote_page(std::string { urls[i] })), expected[i]);
    }
}

TEST(AccessCheck, company_server_is_admitted_only_after_its_grant_and_on_its_own_port)
{
    auto authority = builtin_authority();
    auto page = remote_page("https://chat.acme.example/app/room/7?x#y");
    // Refused before the grant, because no built-in grant names this origin.
    EXPECT_FALSE(authority.check_command_access("alive", "main", "main", page));

    ASSERT_TRUE(authority.add_access_grant(company_grant("https://chat.acme.example")).is_ok());
    auto table = authority.table_snapshot();
    // Adding the grant leaves 104 keys; it only lengthens their lists.
    ASSERT_EQ(table.allowed.size(), 104u);
    for (auto const& [key, list] : table.allowed) {
        SCOPED_TRACE(key);
        // Three grants follow the four built-in ones on every key: a local one, because the grant
        // sets no "local" flag, then one per remote URL in the order listed.
        EXPECT_EQ(grant_texts(table, key),
            (std::vector<std::string> { "local main preview", "https://tenru.chat main preview",
                "https://www.tenru.chat main preview", "http://127.0.0.1:8899 main preview", "local main preview",
                "https://chat.acme.example/* main preview", "https://chat.acme.example main preview" }));
        // Every key in the table is admitted for the company page in the preview window.
        EXPECT_TRUE(authority.check_command_access(key, "preview", "preview", page));
    }
    expect_decisions(authority, {
        { "root", "get_server", "main", remote_page("https://chat.acme.example/"), true },
        { "another port", "alive", "main", remote_page("https://chat.acme.example:8443/app"), false },
        { "over http", "alive", "main", remote_page("http://chat.acme.example/app"), false },
        { "window close", "plugin:window|close", "main", page, false },
        { "another window", "alive", "about", page, false },
    });

    // Each remote URL is compiled once for the whole grant: all 104 keys share its two patterns, so a
    // long host costs its length once rather than once per key.
    std::set<context::OriginPattern const*> company_patterns;
    // Collects the distinct pattern objects whose text names the company host across every list;
    // two objects mean that each URL's pattern is shared rather than compiled per key.
    for (auto const& [key, list] : table.allowed) {
        for (auto const& grant : list) {
            if (auto const* remote = std::get_if<std::shared_ptr<context::OriginPattern const>>(&grant.caller_origin);
                remote && (*remote)->url_text.find("acme") != std::string::npos)
                company_patterns.insert(remote->get());
        }
    }
    EXPECT_EQ(company_patterns.size(), 2u);

    // Granting the same origin again only lengthens the lists.
    ASSERT_TRUE(authority.add_access_grant(company_grant("https://chat.acme.example")).is_ok());
    // 10 = 7 + 3: the same grant added twice is kept twice, not merged.
    EXPECT_EQ(authority.table_snapshot().allowed.at("alive").size(), 10u);
    EXPECT_TRUE(authority.check_command_access("alive", "main", "main", page));
}

TEST(AccessGrant, missing_local_flag_grants_local_pages_and_false_does_not)
{
    // With no "local" key the grant admits local pages; it lists no remote URLs, so the cloud page
    // is still refused close.
    auto authority = builtin_authority();
    ASSERT_TRUE(authority.add_access_grant(R"({"identifier":"a","windows":["main"],"permissions":["core:window:allow-close"]})").is_ok());
    EXPECT_TRUE(authority.check_command_access("plugin:window|close", "main", "main", local_page()));
    EXPECT_FALSE(authority.check_command_access("plugin:window|close", "main", "main", remote_page("https://tenru.chat/")));

    ASSERT_TRUE(authority.add_access_grant(R"({"identifier":"b","local":false,"windows":["main"],"permissions":["core:window:allow-hide"]})").is_ok());
    // With "local" false and no remote URLs, this grant admits no page at all.
    EXPECT_FALSE(authority.check_command_access("plugin:window|hide", "main", "main", local_page()));
}

TEST(AccessGrant, web_view_label_alone_can_fit)
{
    auto authority = builtin_authority();
    // The grant names only the web-view label "side": it fits when the third argument is "side",
    // even in window "main", and not when the labels are swapped.
    ASSERT_TRUE(authority.add_access_grant(R"({"identifier":"a","webviews":["side"],"permissions":["core:window:allow-center"]})").is_ok());
    EXPECT_TRUE(authority.check_command_access("plugin:window|center", "main", "side", local_page()));
    EXPECT_FALSE(authority.check_command_access("plugin:window|center", "side", "main", local_page()));
}

TEST(AccessGrant, a_fitting_denied_grant_wins_over_allowed_ones)
{
    auto authority = builtin_authority();
    // The denial fits the cloud host in "main" and refuses "alive" there, although the built-in
    // grant allows it.
    ASSERT_TRUE(authority.add_access_grant(R"({"identifier":"a","local":false,"windows":["main"],"remote":{"urls":["https://tenru.chat"]},"permissions":["deny-alive"]})").is_ok());
    EXPECT_FALSE(authority.check_command_access("alive", "main", "main", remote_page("https://tenru.chat/app")));
    // The denial is for that origin in "main" only.
    EXPECT_TRUE(authority.check_command_access("alive", "preview", "preview", remote_page("https://tenru.chat/app")));
    EXPECT_TRUE(authority.check_command_access("alive", "main", "main", remote_page("https://www.tenru.chat/app")));
    EXPECT_TRUE(authority.check_command_access("alive", "main", "main", local_page()));
}

TEST(AccessGrant, a_faulty_grant_adds_nothing)
{
    struct Case {
        std::string_view name;
        std::string_view grant;
    };
    // Each faulty case must be rejected whole, with an error text.
    constexpr Case cases[] = {
        { "not JSON", R"({"identifier":"x",)" },
        { "not an object", R"(["x"])" },
        { "no identifier", R"({"windows":["main"],"remote":{"urls":["https://x.example"]},"permissions":["allow-alive"]})" },
        { "no permissions", R"({"identifier":"x","windows":["main"],"remote":{"urls":["https://x.example"]}})" },
        // The first permission resolves; the grant must still add nothing because the second does not.
        { "unknown permission", R"({"identifier":"x","windows":["main"],"remote":{"urls":["https://x.example"]},"permissions":["allow-alive","allow-fly"]})" },
        { "local not a flag", R"({"identifier":"x","local":"yes","windows":["main"],"remote":{"urls":["https://x.example"]},"permissions":["allow-alive"]})" },
        { "windows not a list", R"({"identifier":"x","windows":"main","remote":{"urls":["https://x.example"]},"permissions":["allow-alive"]})" },
        { "url not a text", R"({"identifier":"x","windows":["main"],"remote":{"urls":[7]},"permissions":["allow-alive"]})" },
        { "remote without urls", R"({"identifier":"x","windows":["main"],"remote":{},"permissions":["allow-alive"]})" },
        { "unknown key", R"({"identifier":"x","windows":["main"],"remote":{"urls":["https://x.example"]},"permissions":["allow-alive"],"locals":false})" },
        { "remote URL that is no pattern", R"({"identifier":"x","windows":["main"],"remote":{"urls":["https://x.example/(a"]},"permissions":["allow-alive"]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh authority for each case, so that nothing one case might have added can show up
        // in the next.
        auto authority = builtin_authority();
        auto status = authority.add_access_grant(c.grant);
        ASSERT_TRUE(status.is_error());
        EXPECT_FALSE(status.error().empty());
        auto table = authority.table_snapshot();
        // The table stays as built: four grants on "alive", 104 keys, no denials, and the grant's
        // host still refused. This holds even where a first permission resolved before a later one
        // failed.
        EXPECT_EQ(table.allowed.at("alive").size(), 4u);
        EXPECT_EQ(table.allowed.size(), 104u);
        EXPECT_TRUE(table.denied.empty());
        EXPECT_FALSE(authority.check_command_access("alive", "main", "main", remote_page("https://x.example/")));
    }
}

TEST(AccessCheck, without_guarding_own_commands_skip_the_table)
{
    // With false, own commands such as "alive" pass for any window and page, while plugin commands
    // are still checked, so window close from the start page is refused.
    AccessAuthority authority(manifests(), builtin_table(), false);
    EXPECT_TRUE(authority.check_command_access("alive", "other", "other", remote_page("https://x.example/")));
    EXPECT_FALSE(authority.check_command_access("plugin:window|close", "main", "main", local_page()));
}

}
