/*
 * Finds the user's home, data, download and temporary folders from environment variables read
 * through a replaceable lookup, falling back to the password database for the home and to fixed
 * folders under it. download_dir reads user-dirs.dirs from the config folder and keeps the last
 * XDG_DOWNLOAD_DIR line that parses. Every XdgPaths method recomputes its answer on each call.
 */
#include "platform/linux/xdg_paths.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/linux/state_files.h"

namespace platform::os {

namespace {

std::optional<std::string> process_environment(char const* name)
{
    // Unset gives absent; a set but empty variable gives an empty string, which absolute_variable
    // then refuses.
    if (auto const* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// The desktop's conventions ignore relative values of these variables.
std::optional<std::filesystem::path> absolute_variable(EnvironmentLookup const& environment, char const* name)
{
    auto value = environment(name);
    // An empty or relative value such as "tmp" counts as unset, so every caller falls back to its
    // default.
    if (!value || value->empty() || (*value)[0] != '/')
        return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::string> read_file(std::filesystem::path const& path)
{
    // A file that cannot be opened, missing or unreadable, gives absent, which download_dir treats
    // as no user-dirs file.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One line of user-dirs.dirs, as xdg-user-dirs writes it: XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::filesystem::path> parse_download_line(std::string_view line, std::optional<std::filesystem::path> const& home)
{
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skip_blanks();
    constexpr std::string_view KEY = "XDG_DOWNLOAD_DIR";
    // A comment or another key gives absent; "XDG_DOWNLOAD_DIRX=" passes this test but fails the
    // '=' check below.
    if (!line.starts_with(KEY))
        return std::nullopt;
    line.remove_prefix(KEY.size());
    skip_blanks();
    if (!line.starts_with('='))
        return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"'))
        return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash takes the next character as written, so \" stays in the value; a backslash
        // ending the line is kept itself. Text after the closing quote is ignored.
        if (line[i] == '\\' && i + 1 < line.size()) {
            value.push_back(line[++i]);
            continue;
        }
        if (line[i] == '"') {
            closed = true;
            break;
        }
        value.push_back(line[i]);
    }
    if (!closed)
        return std::nullopt;

    std::filesystem::path folder;
    constexpr std::string_view HOME = "$HOME";
    // $HOME counts only as a whole segment: "$HOME/Downloads" with home /home/u gives
    // /home/u/Downloads, while "$HOMEDIR" is neither $HOME nor absolute and is refused.
    if (std::string_view(value).starts_with(HOME) && (value.size() == HOME.size() || value[HOME.size()] == '/')) {
        if (!home)
            return std::nullopt;
        auto rest = value.substr(HOME.size());
        folder = home->native() + rest;
    } else if (!value.empty() && value[0] == '/') {
        folder = value;
    } else {
        return std::nullopt;
    }
    auto text = folder.native();
    // Trailing slashes go but a lone "/" stays: "/home/u/Downloads//" becomes "/home/u/Downloads".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text);
}

}

std::optional<std::filesystem::path> home_folder(EnvironmentLookup const& environment)
{
    if (auto home = absolute_variable(environment, "HOME"))
        return home;
    // sysconf gives -1 when the system sets no limit, so 16384 bytes are used then.
    auto size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry { };
    passwd* found = nullptr;
    // A lookup error, no entry for the user id, or a missing or relative pw_dir all give absent.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> app_data_folder_for(std::string const& bundle_id, EnvironmentLookup const& environment,
    std::optional<std::filesystem::path> const& home)
{
    // XDG_DATA_HOME wins even when no home is known.
    if (auto data_home = absolute_variable(environment, "XDG_DATA_HOME"))
        return *data_home / bundle_id;
    if (!home)
        return std::nullopt;
    return *home / ".local" / "share" / bundle_id;
}

std::optional<std::filesystem::path> download_folder_in_user_dirs(std::string_view user_dirs, std::optional<std::filesystem::path> const& home)
{
    // A later line overrides an earlier one, as the file is read by every desktop.
    std::optional<std::filesystem::path> found;
    while (!user_dirs.empty()) {
        auto end = user_dirs.find('\n');
        auto line = user_dirs.substr(0, end);
        // With two download lines the second wins; a line that fails to parse keeps the earlier
        // result.
        if (auto folder = parse_download_line(line, home))
            found = std::move(folder);
        // A last line without a newline is still parsed, as substr with npos takes the rest.
        if (end == std::string_view::npos)
            break;
        user_dirs.remove_prefix(end + 1);
    }
    return found;
}

XdgPaths::XdgPaths(std::string bundle_id, EnvironmentLookup environment)
    : m_bundle_id(std::move(bundle_id))
    , m_environment(environment ? std::move(environment) : EnvironmentLookup(process_environment))
{
}

std::optional<std::filesystem::path> XdgPaths::app_data_dir() const
{
    return app_data_folder_for(m_bundle_id, m_environment, home_folder(m_environment));
}

std::optional<std::filesystem::path> XdgPaths::download_dir() const
{
    auto home = home_folder(m_environment);
    auto config_home = absolute_variable(m_environment, "XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME or a home no user-dirs file is read.
    if (!config_home && home)
        config_home = *home / ".config";
    if (config_home) {
        if (auto user_dirs = read_file(*config_home / "user-dirs.dirs")) {
            // A file with no usable download line falls through to <home>/Downloads.
            if (auto folder = download_folder_in_user_dirs(*user_dirs, home))
                return folder;
        }
    }
    if (!home)
        return std::nullopt;
    return *home / "Downloads";
}

std::filesystem::path XdgPaths::temp_dir() const
{
    // Whether the folder exists is not checked.
    if (auto temp = absolute_variable(m_environment, "TMPDIR"))
        return *temp;
    return "/tmp";
}

StateFileStore const& XdgPaths::state_files() const
{
    return posix_state_files();
}

}
