#pragma once

#include <map>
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

struct OriginPattern {
    std::string url_text;
    url::UrlPattern pattern;
};

struct LocalOrigin { };
using CallerOrigin = std::variant<LocalOrigin, OriginPattern>;

struct CommandGrant {
    CallerOrigin caller_origin;
    std::vector<url::LabelGlob> window_patterns;
    std::vector<url::LabelGlob> webview_patterns;
    std::optional<std::uint64_t> scope_ref;
};

struct CommandAccessTable {
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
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

// Decides every page command call; one lock guards the table.
class AccessAuthority {
public:
    AccessAuthority(ManifestMap manifests, CommandAccessTable table, bool own_commands_guarded);

    // True when some grant fits the call.
    [[nodiscard]] bool check_command_access(std::string_view command_key, std::string_view window_label,
        std::string_view webview_label, CallingPage const&) const;

    // Reads an AccessGrant JSON text, resolves it and appends its grants. The error says what was wrong.
    base::Status<std::string> add_access_grant(std::string_view grant_json);

private:
    mutable std::mutex m_mutex;
    ManifestMap m_manifests;
    CommandAccessTable m_table;
    bool m_own_commands_guarded { true };
};

}

namespace context {

// The table resolved from the built-in grant (config/) against the manifests. A pattern that does not
// compile is a fatal start-up error; the text says which.
[[nodiscard]] base::Result<CommandAccessTable, std::string> build_builtin_access_table(ManifestMap const&);

}
