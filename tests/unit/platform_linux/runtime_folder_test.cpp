/*
 * Tests choose_runtime_folder, which decides where the program keeps its private folder.
 * Candidates are tried in order: the runtime place, then the temporary, cache and home cache
 * places. The runtime choice is a folder named by the bundle id, and the others a leaf that joins
 * the bundle id with the user id. A candidate is refused if others may enter it, if it is a link
 * of any kind, or if it is not a folder. Whatever stands in a refused place is left untouched.
 * With no usable place, the error names every place and its reason. The returned folder builds
 * socket addresses that reach it through a descriptor it holds.
 */
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/runtime_folder.h"
#include "unit/platform_linux/guard_folder.h"

namespace {

using guard_test::BUNDLE_ID;
using guard_test::fallback_leaf;
using guard_test::Folder;
using platform::os::choose_runtime_folder;
using platform::os::RuntimeFolderPlaces;

// Reduces the result to its path, or nullopt on failure, so each case compares a single value.
std::optional<std::filesystem::path> chosen(RuntimeFolderPlaces const& places)
{
    auto folder = choose_runtime_folder(BUNDLE_ID, places);
    if (!folder)
        return std::nullopt;
    return folder->path();
}

TEST(RuntimeFolder, a_folder_that_is_not_private_is_never_used)
{
    Folder root;
    // 0700 is private, 0755 lets others enter, and 0777 is open like a shared temporary folder.
    // The cache folder is not created here.
    auto private_runtime = root.make("runtime", 0700);
    auto open_runtime = root.make("open-runtime", 0755);
    auto tmp = root.make("tmp", 0777);
    auto cache = root.path() / "cache";

    // A private runtime folder gets a private folder of ours inside it.
    EXPECT_EQ(chosen({ private_runtime.string(), tmp.string(), cache.string(), std::nullopt }), private_runtime / BUNDLE_ID);
    struct stat info { };
    ASSERT_EQ(::lstat((private_runtime / BUNDLE_ID).c_str(), &info), 0);
    // The new folder has mode 0700, so only its owner may list, write or enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // One that others may enter, or a relative one, gives way to a private folder of ours in the temporary folder.
    for (auto const& runtime : { std::optional<std::string>(open_runtime.string()), std::optional<std::string>("runtime"), std::optional<std::string>() }) {
        SCOPED_TRACE(runtime.value_or("(unset)"));
        EXPECT_EQ(chosen({ runtime, tmp.string(), cache.string(), std::nullopt }), tmp / fallback_leaf());
    }
    ASSERT_EQ(::lstat((tmp / fallback_leaf()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing is created inside the open runtime folder.
    EXPECT_FALSE(std::filesystem::exists(open_runtime / BUNDLE_ID));

    // Someone else's (here: one others may enter) folder of that name is passed over for the cache folder.
    ::chmod((tmp / fallback_leaf()).c_str(), 0755);
    // The temporary leaf, now 0755, is refused rather than changed back, and the cache place is
    // used although the test never created it.
    EXPECT_EQ(chosen({ open_runtime.string(), tmp.string(), cache.string(), std::nullopt }), cache / fallback_leaf());
    auto home = root.path() / "home";
    // With no cache place given, .cache under the home place is used.
    EXPECT_EQ(chosen({ open_runtime.string(), tmp.string(), std::nullopt, home.string() }), home / ".cache" / fallback_leaf());
}

// Whatever stands where our folder would be is left as it is, and the choice moves on; a folder of ours
// is used however full it is.
TEST(RuntimeFolder, what_stands_in_the_folders_place_is_passed_over_or_used_but_never_touched)
{
    struct Case {
        char const* layout;
        std::function<void(std::filesystem::path const&)> make;
        bool used;
    };
    // Only the last case, a private folder of ours with content, is used. A link is refused even
    // when it leads to a private folder.
    Case const cases[] = {
        { "a link to nowhere", [](auto const& place) { std::filesystem::create_symlink("/nonexistent/elsewhere", place); }, false },
        { "a link to a private folder of ours", [](auto const& place) {
             std::filesystem::create_directory(place.parent_path() / "target");
             ::chmod((place.parent_path() / "target").c_str(), 0700);
             std::filesystem::create_symlink(place.parent_path() / "target", place);
         }, false },
        { "a file", [](auto const& place) { std::ofstream(place) << "not a folder"; }, false },
        { "a named pipe", [](auto const& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, false },
        { "a full folder others may enter", [](auto const& place) {
             std::filesystem::create_directories(place / "something");
             ::chmod(place.c_str(), 0755);
         }, false },
        { "a full private folder of ours", [](auto const& place) {
             std::filesystem::create_directories(place / "something");
             ::chmod(place.c_str(), 0700);
         }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.layout);
        Folder root;
        auto runtime = root.make("runtime", 0700);
        auto tmp = root.make("tmp", 0777);
        auto place = runtime / BUNDLE_ID;
        c.make(place);
        struct stat before { };
        // lstat does not follow links, so the before and after checks see the link itself.
        ASSERT_EQ(::lstat(place.c_str(), &before), 0);

        auto folder = choose_runtime_folder(BUNDLE_ID, { runtime.string(), tmp.string(), std::nullopt, std::nullopt });
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(folder->path(), c.used ? place : tmp / fallback_leaf());

        struct stat after { };
        ASSERT_EQ(::lstat(place.c_str(), &after), 0);
        // Same inode and same mode, so the object was neither replaced nor given new permissions.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

TEST(RuntimeFolder, with_every_place_taken_the_error_names_each_place_and_why)
{
    Folder root;
    auto runtime = root.make("runtime", 0700);
    auto tmp = root.make("tmp", 0777);
    auto cache = root.make("cache", 0700);
    // Every place is taken: a dangling link, a plain file, and a folder others may enter.
    std::filesystem::create_symlink("/nonexistent", runtime / BUNDLE_ID);
    std::ofstream(tmp / fallback_leaf()) << "taken";
    std::filesystem::create_directories(cache / fallback_leaf() / "something");
    ::chmod((cache / fallback_leaf()).c_str(), 0755);

    auto folder = choose_runtime_folder(BUNDLE_ID, { runtime.string(), tmp.string(), cache.string(), std::nullopt });
    ASSERT_FALSE(folder);
    // Each reason must appear in the single error text together with its full path.
    for (auto const& expected : { (runtime / BUNDLE_ID).string() + " is a link", (tmp / fallback_leaf()).string() + " is not a folder",
             (cache / fallback_leaf()).string() + " may be entered by others" }) {
        EXPECT_NE(folder.error().find(expected), std::string::npos) << folder.error();
    }
}

// The address reaches the folder through its descriptor: short however deep the folder is, and still
// this folder after its path has been given to another.
TEST(RuntimeFolder, the_socket_address_leads_to_the_held_folder_only)
{
    Folder root;
    // Two 100-character components make the path longer than the 108-byte sun_path of a Unix
    // socket address.
    auto deep = root.make(std::string(100, 'r') + "/" + std::string(100, 's'), 0700);
    auto folder = choose_runtime_folder(BUNDLE_ID, { deep.string(), std::nullopt, std::nullopt, std::nullopt });
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->path(), deep / BUNDLE_ID);
    auto address = folder->address_of("probe");
    // The address stays under that limit however deep the folder lies.
    EXPECT_LT(address.size(), 108u);

    // Moves the held folder away and puts a new empty folder at its old path.
    std::filesystem::rename(deep / BUNDLE_ID, deep / "moved");
    std::filesystem::create_directory(deep / BUNDLE_ID);
    // Writing through the address lands in the moved folder, so the address follows the held
    // folder and not its former path.
    std::ofstream(address) << "through the descriptor";
    EXPECT_TRUE(std::filesystem::exists(deep / "moved" / "probe"));
    EXPECT_FALSE(std::filesystem::exists(deep / BUNDLE_ID / "probe"));
}

}
