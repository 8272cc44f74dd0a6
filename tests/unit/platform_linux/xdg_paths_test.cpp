/*
 * Tests the XDG path rules against a made-up environment. The rules covered are parsing the
 * download folder out of user-dirs.dirs text, and picking the app data folder from XDG_DATA_HOME
 * or else the home folder. They also cover the XdgPaths object, which reads the config home's file
 * and falls back to defaults. environment_of turns a map into an EnvironmentLookup, so no test
 * reads or changes the real process environment.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/xdg_paths.h"

namespace {

using platform::os::EnvironmentLookup;

// The map is moved into the lambda, so the lookup owns its values; a name not in the map reads as
// unset.
EnvironmentLookup environment_of(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](char const* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(XdgPaths, download_folder_is_read_from_user_dirs_as_desktops_write_it)
{
    struct Case {
        char const* text;
        std::optional<char const*> expected;
    };
    // As the cases show, $HOME counts only as a whole word at the start, a trailing slash is
    // dropped, escaped quotes are undone and spaces around "=" are allowed, while relative,
    // commented, unterminated or other-key lines are ignored, so the last usable line wins.
    Case const cases[] = {
        { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/내려받기\"", "/home/u/내려받기" },
        { "  XDG_DOWNLOAD_DIR = \"/srv/dl/\"\n", "/srv/dl" },
        { "XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/u" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"", "/home/u/with \"quote\"" },
        // A later line wins, as every desktop reads the file.
        { "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/u/b" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/home/u/a" },
        { "# XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", std::nullopt },
        { "XDG_DOWNLOAD_DIR=\"relative/path\"", std::nullopt },
        { "XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"", std::nullopt },
        { "XDG_DOWNLOAD_DIR=\"$HOME/unterminated", std::nullopt },
        { "XDG_DOWNLOAD_DIRS=\"$HOME/x\"", std::nullopt },
        { "XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // /home/u stands in for $HOME in every case.
        auto folder = platform::os::download_folder_in_user_dirs(c.text, std::filesystem::path("/home/u"));
        ASSERT_EQ(folder.has_value(), c.expected.has_value());
        if (folder) {
            EXPECT_EQ(folder->native(), *c.expected);
        }
    }
}

TEST(XdgPaths, home_relative_download_folder_needs_a_home)
{
    // A path built on $HOME has no value without a home, while an absolute path needs none.
    EXPECT_FALSE(platform::os::download_folder_in_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", std::nullopt));
    EXPECT_EQ(platform::os::download_folder_in_user_dirs("XDG_DOWNLOAD_DIR=\"/dl\"", std::nullopt), std::filesystem::path("/dl"));
}

TEST(XdgPaths, app_data_folder_follows_data_home_else_the_home_folder)
{
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<char const*> home;
        std::optional<char const*> expected;
    };
    // XDG_DATA_HOME counts only when it is absolute and not empty; otherwise the folder lies under
    // .local/share of the home, and with neither there is no folder.
    Case const cases[] = {
        { { { "XDG_DATA_HOME", "/data" } }, "/home/u", "/data/chat.tenru.app" },
        { {}, "/home/u", "/home/u/.local/share/chat.tenru.app" },
        // Relative and empty values are not data homes.
        { { { "XDG_DATA_HOME", "data" } }, "/home/u", "/home/u/.local/share/chat.tenru.app" },
        { { { "XDG_DATA_HOME", "" } }, "/home/u", "/home/u/.local/share/chat.tenru.app" },
        { { { "XDG_DATA_HOME", "/data" } }, std::nullopt, "/data/chat.tenru.app" },
        { {}, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected.value_or("<none>"));
        std::optional<std::filesystem::path> home;
        if (c.home)
            home = *c.home;
        auto folder = platform::os::app_data_folder_for("chat.tenru.app", environment_of(c.variables), home);
        ASSERT_EQ(folder.has_value(), c.expected.has_value());
        if (folder) {
            EXPECT_EQ(folder->native(), *c.expected);
        }
    }
}

TEST(XdgPaths, download_dir_reads_user_dirs_in_the_config_home_and_falls_back_to_downloads)
{
    // The process id keeps parallel runs of this test from sharing a folder.
    auto root = std::filesystem::temp_directory_path() / ("xdg-paths-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "config");
    auto home = (root / "home").native();
    auto config = (root / "config").native();
    platform::os::XdgPaths paths("chat.tenru.app", environment_of({ { "HOME", home }, { "XDG_CONFIG_HOME", config }, { "TMPDIR", "/scratch" } }));

    // With no user-dirs.dirs yet, the download folder is Downloads under HOME, and the home folder
    // itself need not exist.
    EXPECT_EQ(paths.download_dir(), root / "home" / "Downloads");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/받은 파일\"\n";
    EXPECT_EQ(paths.download_dir(), root / "home" / "받은 파일");
    EXPECT_EQ(paths.app_data_dir(), root / "home" / ".local" / "share" / "chat.tenru.app");
    EXPECT_EQ(paths.temp_dir(), std::filesystem::path("/scratch"));
    // With no TMPDIR the temp folder is /tmp.
    EXPECT_EQ(platform::os::XdgPaths("x", environment_of({})).temp_dir(), std::filesystem::path("/tmp"));
    std::filesystem::remove_all(root);
}

}
