/*
 * Tests how an executable is judged to be installed. A desktop file named after the bundle
 * identifier must exist under share/applications, in the prefix above the executable's bin folder,
 * with links resolved first. LinuxBundle reports its identifier only in that case.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/linux_bundle.h"

namespace {

TEST(LinuxBundle, installed_means_the_desktop_file_in_the_prefix_of_the_executable)
{
    // A folder name per process keeps parallel runs apart. It is removed at the end of the test.
    auto root = std::filesystem::temp_directory_path() / ("linux-bundle-test-" + std::to_string(::getpid()));
    auto prefix = root / "prefix";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "applications");
    std::filesystem::create_directories(root / "build");
    std::ofstream(prefix / "bin" / "tenru-desktop") << "";
    std::ofstream(root / "build" / "tenru-desktop") << "";
    auto const desktop_file = prefix / "share" / "applications" / "chat.tenru.app.desktop";

    using platform::os::is_installed_bundle;
    // The same executable is judged again before and after the desktop file exists, so only that
    // file decides the result.
    EXPECT_FALSE(is_installed_bundle(prefix / "bin" / "tenru-desktop", "chat.tenru.app")) << "no desktop file yet";
    std::ofstream(desktop_file) << "[Desktop Entry]\n";
    EXPECT_TRUE(is_installed_bundle(prefix / "bin" / "tenru-desktop", "chat.tenru.app"));
    // The desktop file's name has to match the identifier being asked about.
    EXPECT_FALSE(is_installed_bundle(prefix / "bin" / "tenru-desktop", "other.app"));
    // An identical executable outside the prefix has no desktop file in the expected place.
    EXPECT_FALSE(is_installed_bundle(root / "build" / "tenru-desktop", "chat.tenru.app"));
    // A link is judged by where it leads.
    std::filesystem::create_symlink(prefix / "bin" / "tenru-desktop", root / "build" / "link");
    // The link lies outside the prefix but resolves to the installed executable, which is what
    // counts.
    EXPECT_TRUE(is_installed_bundle(root / "build" / "link", "chat.tenru.app"));
    EXPECT_FALSE(is_installed_bundle(root / "missing", "chat.tenru.app"));

    // main_bundle_identifier is nullopt for an executable judged not installed, and the identifier
    // for an installed one.
    EXPECT_EQ(platform::os::LinuxBundle("chat.tenru.app", nullptr, root / "build" / "tenru-desktop").main_bundle_identifier(), std::nullopt);
    EXPECT_EQ(platform::os::LinuxBundle("chat.tenru.app", nullptr, prefix / "bin" / "tenru-desktop").main_bundle_identifier(), "chat.tenru.app");
    std::filesystem::remove_all(root);
}

}
