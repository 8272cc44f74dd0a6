#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "context/manifests.h"
#include "url/label_glob.h"
#include "url/pattern.h"

namespace context {

// Command keys of the platform's own (stock) commands start with this; the shell's commands are bare names.
inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

struct OriginPattern {
    std::string url_text;
    url::UrlPattern pattern;
    // The built-in grant's development origin, which fits a page only in development mode.
    bool development_only { false };
};

struct LocalOrigin { };
// One remote URL of a grant is compiled once and shared by every command key the grant gives, so a
// grant costs the length of its URLs once, not once per key.
using CallerOrigin = std::variant<LocalOrigin, std::shared_ptr<OriginPattern const>>;

struct CommandGrant {
    CallerOrigin caller_origin;
    std::vector<url::LabelGlob> window_patterns;
    std::vector<url::LabelGlob> webview_patterns;
    std::optional<std::uint64_t> scope_ref;
};

// Command key -> grants. The transparent comparator lets a check look a key up without copying it.
using CommandGrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandAccessTable {
    CommandGrantMap allowed;
    CommandGrantMap denied;
    std::map<std::uint64_t, nlohmann::json> command_scopes;
    std::map<std::string, nlohmann::json> global_scopes;
};

// The page that makes a call: served from the embedded assets, or remote with its whole current URL.
struct CallingPage {
    enum class Kind {
        Local,
        Remote,
    };
    Kind kind { Kind::Remote };
    std::string url; // Remote only
};

// Development mode is on when the program was started on a development URL.
enum class DevelopmentMode {
    Off,
    On,
};

// Decides every page command call; one lock guards the table.
class AccessAuthority {
public:
    AccessAuthority(ManifestMap manifests, CommandAccessTable table, bool own_commands_guarded);

    // True when some grant fits the call.
    [[nodiscard]] bool check_command_access(std::string_view command_key, std::string_view window_label,
        std::string_view webview_label, CallingPage const&) const;

    // Reads an AccessGrant JSON text, resolves it and appends its grants. The error says what was wrong;
    // then nothing was added.
    base::Status<std::string> add_access_grant(std::string_view grant_json);

    // Whether the built-in grant's development origin fits its pages; until this is said, it does not.
    // The setup hook says it before any page can call.
    void set_development_mode(DevelopmentMode);

    // A copy of the table as it stands, for diagnostics and tests; decisions go through the check.
    [[nodiscard]] CommandAccessTable table_snapshot() const;

private:
    // The last remote page URL that was checked, parsed (absent when it does not parse). A page makes many
    // calls from one URL, and parsing is most of what a check would otherwise cost. Guarded by m_mutex.
    struct ParsedPageUrl {
        std::string text;
        std::optional<url::Url> url;
    };
    [[nodiscard]] url::Url const* parsed_page_url(std::string const& text) const;

    mutable std::mutex m_mutex;
    ManifestMap m_manifests;
    CommandAccessTable m_table;
    bool m_own_commands_guarded { true };
    DevelopmentMode m_development_mode { DevelopmentMode::Off };
    mutable std::optional<ParsedPageUrl> m_last_page_url;
};

}

namespace context {

// The key by which pages call `command` of the manifest `manifest_key`: the bare name for the own manifest,
// "plugin:<module>|<command>" for a built-in module "core:<module>", else "plugin:<manifest>|<command>".
[[nodiscard]] std::string command_key(std::string_view manifest_key, std::string_view command);

// Reads an AccessGrant JSON text, resolves it against the manifests and appends its grants to the table,
// adding missing keys. All or nothing: on error the table is unchanged.
[[nodiscard]] base::Status<std::string> append_access_grant(
    CommandAccessTable&, ManifestMap const&, std::string_view grant_json);

// The table resolved from the built-in grant (config/) against the manifests; its grants for the
// development origin fit only in development mode. A pattern that does not compile is a fatal start-up
// error; the text says which.
[[nodiscard]] base::Result<CommandAccessTable, std::string> build_builtin_access_table(ManifestMap const&);

}
