#include "context/access.h"

#include <algorithm>
#include <utility>

#include "context/config.h"
#include "context/json_reading.h"

namespace context {

namespace {

constexpr std::string_view BUILTIN_GRANT_FILE = "grants/builtin.json";

// An AccessGrant as read, before its permissions are resolved.
struct GrantText {
    bool local { true };
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> remote_urls;
    std::vector<std::string> permissions;
};

// What one grant adds to the table, resolved and compiled, ready to be appended in one go.
struct ResolvedGrant {
    std::vector<std::pair<std::string, CommandGrant>> allowed;
    std::vector<std::pair<std::string, CommandGrant>> denied;
};

// Reads a list field of a grant into its place; the error names the field in quotes.
base::Status<std::string> read_list_into(nlohmann::json const& value, std::string_view field, std::vector<std::string>& into)
{
    into = TRY(read_text_list(value, "\"" + std::string { field } + "\""));
    return base::Empty {};
}

base::Result<GrantText, std::string> read_grant(std::string_view grant_json)
{
    auto document = nlohmann::json::parse(grant_json, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return base::err(std::string { "the grant is not a JSON object" });
    if (!document.contains("identifier") || !document["identifier"].is_string())
        return base::err(std::string { "the grant has no identifier" });
    if (!document.contains("permissions"))
        return base::err(std::string { "the grant has no permissions" });

    GrantText grant;
    for (auto const& [key, value] : document.items()) {
        base::Status<std::string> status = base::Empty {};
        if (key == "identifier") {
            continue;
        } else if (key == "description") {
            if (!value.is_string())
                return base::err(std::string { "\"description\" is not a text" });
        } else if (key == "local") {
            // A grant that does not say otherwise covers the embedded pages too.
            if (!value.is_boolean())
                return base::err(std::string { "\"local\" is not true or false" });
            grant.local = value.get<bool>();
        } else if (key == "windows") {
            status = read_list_into(value, key, grant.windows);
        } else if (key == "webviews") {
            status = read_list_into(value, key, grant.webviews);
        } else if (key == "remote") {
            if (!value.is_object() || !value.contains("urls") || value.size() != 1)
                return base::err(std::string { "\"remote\" is not an object with only \"urls\"" });
            status = read_list_into(value["urls"], "urls", grant.remote_urls);
        } else if (key == "permissions") {
            status = read_list_into(value, key, grant.permissions);
        } else {
            // Only our own code writes grants; a key we do not know is more likely a mistake than an extension.
            return base::err("the grant has an unknown key \"" + key + "\"");
        }
        if (status.is_error())
            return base::err(status.release_error());
    }
    return grant;
}

base::Result<std::vector<url::LabelGlob>, std::string> compile_globs(std::vector<std::string> const& labels)
{
    std::vector<url::LabelGlob> globs;
    for (auto const& label : labels) {
        auto glob = url::LabelGlob::compile(label);
        if (glob.is_error())
            return base::err("label pattern \"" + label + "\": " + glob.error());
        globs.push_back(std::move(*glob));
    }
    return globs;
}

// A remote URL equal to development_origin becomes a pattern that fits only in development mode.
base::Result<std::vector<CallerOrigin>, std::string> caller_origins(GrantText const& grant, std::optional<std::string_view> development_origin)
{
    std::vector<CallerOrigin> origins;
    if (grant.local)
        origins.emplace_back(LocalOrigin {});
    for (auto const& text : grant.remote_urls) {
        auto pattern = url::UrlPattern::compile_origin(text);
        if (pattern.is_error())
            return base::err("remote URL \"" + text + "\": " + pattern.error());
        bool development_only = development_origin && text == *development_origin;
        origins.emplace_back(std::make_shared<OriginPattern const>(OriginPattern { text, std::move(*pattern), development_only }));
    }
    return origins;
}

// Reads and resolves a grant without touching any table, so a failure anywhere leaves nothing behind.
base::Result<ResolvedGrant, std::string> resolve_grant(ManifestMap const& manifests, std::string_view grant_json,
    std::optional<std::string_view> development_origin = std::nullopt)
{
    auto grant = TRY(read_grant(grant_json));
    auto origins = TRY(caller_origins(grant, development_origin));
    auto windows = TRY(compile_globs(grant.windows));
    auto webviews = TRY(compile_globs(grant.webviews));

    ResolvedGrant resolved;
    auto add = [&](std::vector<std::pair<std::string, CommandGrant>>& into, std::string_view manifest_key,
                   std::vector<std::string> const& commands) {
        for (auto const& command : commands) {
            auto key = command_key(manifest_key, command);
            for (auto const& origin : origins)
                into.emplace_back(key, CommandGrant { origin, windows, webviews, std::nullopt });
        }
    };
    for (auto const& identifier : grant.permissions) {
        auto permissions = TRY(resolve_permission_identifier(manifests, identifier));
        // Scope values and platform limits have no consumer here: no command that a page may reach reads a
        // scope, and no permission is limited to a platform. They grant no command either way.
        for (auto const& [manifest_key, permission] : permissions) {
            add(resolved.allowed, manifest_key, permission->allowed_commands);
            add(resolved.denied, manifest_key, permission->denied_commands);
        }
    }
    return resolved;
}

void append_resolved(CommandAccessTable& table, ResolvedGrant resolved)
{
    for (auto& [key, grant] : resolved.allowed)
        table.allowed[key].push_back(std::move(grant));
    for (auto& [key, grant] : resolved.denied)
        table.denied[key].push_back(std::move(grant));
}

bool labels_fit(CommandGrant const& grant, std::string_view window_label, std::string_view webview_label)
{
    auto matches = [](std::string_view label) { return [label](url::LabelGlob const& glob) { return glob.matches(label); }; };
    return std::ranges::any_of(grant.webview_patterns, matches(webview_label))
        || std::ranges::any_of(grant.window_patterns, matches(window_label));
}

}

std::string command_key(std::string_view manifest_key, std::string_view command)
{
    if (manifest_key == OWN_MANIFEST_KEY)
        return std::string { command };
    constexpr std::string_view core_prefix = "core:";
    auto module = manifest_key.starts_with(core_prefix) ? manifest_key.substr(core_prefix.size()) : manifest_key;
    std::string key { PLUGIN_PREFIX };
    key.append(module).append("|").append(command);
    return key;
}

base::Status<std::string> append_access_grant(CommandAccessTable& table, ManifestMap const& manifests, std::string_view grant_json)
{
    append_resolved(table, TRY(resolve_grant(manifests, grant_json)));
    return base::Empty {};
}

base::Result<CommandAccessTable, std::string> build_builtin_access_table(ManifestMap const& manifests)
{
    auto text = config_file(BUILTIN_GRANT_FILE);
    if (!text)
        return base::err("the built-in grant " + std::string { BUILTIN_GRANT_FILE } + " is not embedded");
    // The development origin is a loopback port where any program of this computer may listen. Its pages
    // have the commands only while the program runs in development mode, which the authority is told.
    auto resolved = resolve_grant(manifests, *text, builtin_config().local_dev_origin);
    if (resolved.is_error())
        return base::err("the built-in grant: " + resolved.release_error());
    CommandAccessTable table;
    append_resolved(table, resolved.release_value());
    return table;
}

AccessAuthority::AccessAuthority(ManifestMap manifests, CommandAccessTable table, bool own_commands_guarded)
    : m_manifests(std::move(manifests))
    , m_table(std::move(table))
    , m_own_commands_guarded(own_commands_guarded)
{
}

url::Url const* AccessAuthority::parsed_page_url(std::string const& text) const
{
    if (!m_last_page_url || m_last_page_url->text != text)
        m_last_page_url = ParsedPageUrl { text, url::parse(text) };
    return m_last_page_url->url ? &*m_last_page_url->url : nullptr;
}

bool AccessAuthority::check_command_access(std::string_view command_key, std::string_view window_label,
    std::string_view webview_label, CallingPage const& page) const
{
    // Without guarding, the program's own commands skip the table; "plugin:" keys never do.
    if (!m_own_commands_guarded && !command_key.starts_with(PLUGIN_PREFIX))
        return true;

    std::lock_guard lock(m_mutex);
    // 1. A key without allowed grants is refused before the page's URL is even looked at.
    auto allowed = m_table.allowed.find(command_key);
    if (allowed == m_table.allowed.end())
        return false;
    // 2. The page's whole URL, parsed at most once per call; a URL that does not parse has no origin that a
    //    grant could name.
    url::Url const* remote_url = nullptr;
    if (page.kind == CallingPage::Kind::Remote) {
        remote_url = parsed_page_url(page.url);
        if (!remote_url)
            return false;
    }
    // 3. A fitting denied grant refuses before any allowed grant is looked at.
    auto fits = [&](CommandGrant const& grant) {
        // The kind of origin is the cheapest test, the pattern match the dearest, so they go first and last.
        bool local_grant = std::holds_alternative<LocalOrigin>(grant.caller_origin);
        if (local_grant != (remote_url == nullptr) || !labels_fit(grant, window_label, webview_label))
            return false;
        if (local_grant)
            return true;
        auto const& origin = *std::get<std::shared_ptr<OriginPattern const>>(grant.caller_origin);
        if (origin.development_only && m_development_mode != DevelopmentMode::On)
            return false;
        return origin.pattern.matches(*remote_url);
    };
    if (auto denied = m_table.denied.find(command_key); denied != m_table.denied.end() && std::ranges::any_of(denied->second, fits))
        return false;
    return std::ranges::any_of(allowed->second, fits);
}

void AccessAuthority::set_development_mode(DevelopmentMode mode)
{
    std::lock_guard lock(m_mutex);
    m_development_mode = mode;
}

base::Status<std::string> AccessAuthority::add_access_grant(std::string_view grant_json)
{
    // The manifests never change after construction, so the grant is read, resolved and compiled without
    // the lock; the lock is held only to append it whole, so a check sees all of a grant or none of it.
    auto resolved = TRY(resolve_grant(m_manifests, grant_json));
    std::lock_guard lock(m_mutex);
    append_resolved(m_table, std::move(resolved));
    return base::Empty {};
}

CommandAccessTable AccessAuthority::table_snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_table;
}

}
