#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What the program and its web-process extension say to each other about top-level addresses.
namespace platform::gtk::web_extension {

// A user message of this name carries one verdict: the address and whether the policy refuses it.
inline constexpr char const VERDICT_MESSAGE[] = "tenru-navigation-verdict";
inline constexpr char const VERDICT_TYPE[] = "(sb)";
// A new web process starts with the latest verdicts, oldest first.
inline constexpr char const VERDICTS_TYPE[] = "a(sb)";
// Navigations are asked about one at a time and go on at once, so a short memory is enough.
inline constexpr std::size_t MAX_VERDICTS = 64;

// The latest verdicts, newest last, one per address; both sides keep the same.
// FIXME: verdicts hold for every page of the context, so a page without a policy (the preview) that
// loads, at its top level, an address the main window's policy refused a moment ago does not load it.
class Verdicts {
public:
    void set(std::string uri, bool refused)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == uri) {
                m_entries.erase(it);
                break;
            }
        }
        m_entries.emplace_back(std::move(uri), refused);
        while (m_entries.size() > MAX_VERDICTS)
            m_entries.pop_front();
    }

    // Whether the latest verdict for the address was a refusal; an address never judged is not refused.
    [[nodiscard]] bool refuses(std::string_view uri) const
    {
        for (auto const& [known, refused] : m_entries) {
            if (known == uri)
                return refused;
        }
        return false;
    }

    [[nodiscard]] std::deque<std::pair<std::string, bool>> const& entries() const { return m_entries; }

private:
    std::deque<std::pair<std::string, bool>> m_entries;
};

// A refused request of the main frame is sent to this scheme instead, with the refused address after
// it: no server, no handler, so its load fails at once and the page on screen stays, and the program
// learns which address it was. (A request cancelled outright would load an empty page instead.)
inline constexpr std::string_view REFUSED_REQUEST_PREFIX = "tenru-refused:";

// The refused address that such a request names.
[[nodiscard]] inline std::optional<std::string> refused_request_target(std::string_view uri)
{
    if (!uri.starts_with(REFUSED_REQUEST_PREFIX))
        return std::nullopt;
    return std::string(uri.substr(REFUSED_REQUEST_PREFIX.size()));
}

// The folder of the extension beside the program in the build tree, and relative to the program's
// folder once installed.
inline constexpr char const BUILD_TREE_FOLDER[] = "web-extensions";
inline constexpr char const INSTALLED_FOLDER[] = "../lib/tenru-desktop/web-extensions";

}
