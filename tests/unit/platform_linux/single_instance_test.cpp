#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/linux/single_instance.h"
#include "unit/platform_linux/guard_folder.h"

namespace {

using guard_test::BUNDLE_ID;
using guard_test::fallback_leaf;
using guard_test::Folder;
using platform::os::HANDOVER_SOCKET_NAME;
using platform::os::SingleInstance;

// Points the guard's places at a test's folders for the life of the object.
class Places {
public:
    Places(std::filesystem::path const& runtime, std::filesystem::path const& tmp, std::filesystem::path const& cache)
    {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    ~Places()
    {
        for (auto const* name : { "XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME" })
            ::unsetenv(name);
    }
    Places(Places const&) = delete;
    Places& operator=(Places const&) = delete;
};

// Runs the main loop until a launch on another thread has its answer.
SingleInstance::Outcome launch_while_serving(std::vector<std::string> const& arguments)
{
    std::atomic<int> outcome { -1 };
    std::thread second([&] {
        auto acquired = SingleInstance::acquire(BUNDLE_ID, arguments, "/tmp", nullptr);
        outcome = static_cast<int>(acquired.outcome);
    });
    auto* context = g_main_context_default();
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outcome.load() < 0 && std::chrono::steady_clock::now() < give_up)
        g_main_context_iteration(context, FALSE);
    second.join();
    return static_cast<SingleInstance::Outcome>(outcome.load());
}

// The guard's descriptors must not leak into programs started from this one (the opener's handlers,
// a restart's new image). The runtime folder lies deeper than a socket's path may be long, so the guard
// can only be reached through its folder's descriptor.
TEST(SingleInstance, serves_a_launch_past_silent_clients_and_keeps_its_descriptors_to_itself)
{
    Folder root;
    auto runtime = root.make(std::string(100, 'r'), 0700);
    Places places(runtime, root.make("tmp", 0777), root.path() / "cache");

    std::vector<std::vector<std::string>> received;
    auto primary = SingleInstance::acquire(BUNDLE_ID, { "first" }, "/", [&](std::vector<std::string> arguments, std::string) {
        received.push_back(std::move(arguments));
    });
    ASSERT_EQ(primary.outcome, SingleInstance::Outcome::Primary) << primary.error;
    EXPECT_TRUE(primary.error.empty()) << primary.error;
    auto const socket_path = runtime / BUNDLE_ID / HANDOVER_SOCKET_NAME;
    EXPECT_TRUE(std::filesystem::is_socket(socket_path));

    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        auto target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (target.find(BUNDLE_ID) == std::string::npos && !target.starts_with("socket:"))
            continue;
        int fd = std::stoi(entry.path().filename().string());
        int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0)
            continue;
        SCOPED_TRACE(target);
        EXPECT_NE(flags & FD_CLOEXEC, 0);
    }

    // Three clients connect and say nothing; the launch that follows is still taken at once.
    auto folder = platform::os::open_runtime_folder(BUNDLE_ID);
    ASSERT_TRUE(folder) << folder.error();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const reachable = folder->address_of(HANDOVER_SOCKET_NAME);
    std::copy(reachable.begin(), reachable.end(), address.sun_path);
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    EXPECT_EQ(launch_while_serving({ "second", "--flag" }), SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(received, (std::vector<std::vector<std::string>> { { "second", "--flag" } }));
    // Well inside the per-client deadline: the silent clients are still connected and held up nobody.
    for (int fd : silent)
        ::close(fd);

    primary.guard.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
}

// The lock is the folder's own, so nothing in the folder (here what once stood at the name of a lock
// file: a full folder and a link to nowhere) takes it away, and it is free again once its holder has gone.
TEST(SingleInstance, nothing_in_the_folder_takes_the_lock_away)
{
    Folder root;
    auto runtime = root.make("runtime", 0700);
    Places places(runtime, root.make("tmp", 0777), root.path() / "cache");
    auto guard_folder = root.make(std::filesystem::path("runtime") / BUNDLE_ID, 0700);
    std::filesystem::create_directories(guard_folder / (std::string(BUNDLE_ID) + ".lock") / "something");
    std::filesystem::create_symlink("/nonexistent", guard_folder / "stray-link");

    std::vector<std::vector<std::string>> received;
    auto primary = SingleInstance::acquire(BUNDLE_ID, { "first" }, "/", [&](std::vector<std::string> arguments, std::string) {
        received.push_back(std::move(arguments));
    });
    ASSERT_EQ(primary.outcome, SingleInstance::Outcome::Primary) << primary.error;
    EXPECT_EQ(launch_while_serving({ "second" }), SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(guard_folder / (std::string(BUNDLE_ID) + ".lock") / "something"));

    primary.guard.reset();
    auto next = SingleInstance::acquire(BUNDLE_ID, { "next" }, "/", nullptr);
    EXPECT_EQ(next.outcome, SingleInstance::Outcome::Primary) << next.error;
}

// With no private folder to be had the launch cannot tell whether another instance runs, so it is told
// to end, with the places named.
TEST(SingleInstance, with_no_private_folder_the_launch_is_unavailable_and_says_where_it_looked)
{
    Folder root;
    auto runtime = root.make("runtime", 0700);
    auto tmp = root.make("tmp", 0777);
    auto cache = root.make("cache", 0700);
    Places places(runtime, tmp, cache);
    std::filesystem::create_symlink("/nonexistent", runtime / BUNDLE_ID);
    std::ofstream(tmp / fallback_leaf()) << "taken";
    std::ofstream(cache / fallback_leaf()) << "taken";

    auto acquired = SingleInstance::acquire(BUNDLE_ID, { "first" }, "/", nullptr);
    EXPECT_EQ(acquired.outcome, SingleInstance::Outcome::Unavailable);
    EXPECT_EQ(acquired.guard, nullptr);
    for (auto const& place : { runtime / BUNDLE_ID, tmp / fallback_leaf(), cache / fallback_leaf() })
        EXPECT_NE(acquired.error.find(place.string()), std::string::npos) << acquired.error;
}

}
