#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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

namespace {

using platform::os::decode_handover;
using platform::os::encode_handover;

TEST(SingleInstance, hand_over_keeps_arguments_and_folder_byte_for_byte)
{
    std::vector<std::string> const arguments = { "tenru-desktop", "", std::string("nul\0inside", 10), "\xff\xfe not text", "한글" };
    auto decoded = decode_handover(encode_handover(arguments, "/home/u/폴더"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments, arguments);
    EXPECT_EQ(decoded->working_directory, "/home/u/폴더");

    auto empty = decode_handover(encode_handover({}, ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->arguments.empty());
    EXPECT_EQ(empty->working_directory, "");
}

TEST(SingleInstance, hand_over_refuses_cut_short_padded_and_foreign_messages)
{
    auto const whole = encode_handover({ "tenru-desktop", "--flag" }, "/tmp");
    // Every cut-short message is refused, never read past its end.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(decode_handover(std::string_view(whole).substr(0, length)));
    }
    EXPECT_FALSE(decode_handover(whole + "x"));
    auto foreign = whole;
    foreign[0] = 'T';
    EXPECT_FALSE(decode_handover(foreign));
}

TEST(SingleInstance, hand_over_with_an_impossible_count_is_refused_before_anything_is_reserved)
{
    auto message = encode_handover({}, "");
    auto const magic_length = message.size() - 8;
    // Four billion arguments announced in a message of a few bytes.
    message.replace(magic_length, 4, std::string("\xff\xff\xff\xff", 4));
    EXPECT_FALSE(decode_handover(message));
}

}

namespace {

using platform::os::choose_runtime_folder;
using platform::os::RuntimeFolderPlaces;
using platform::os::SingleInstance;

constexpr char const* BUNDLE_ID = "chat.tenru.app";

class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "guard-XXXXXX").native();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    [[nodiscard]] std::filesystem::path make(std::string const& name, mode_t mode) const
    {
        auto folder = m_path / name;
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), mode);
        return folder;
    }

private:
    std::filesystem::path m_path;
};

std::string leaf() { return std::string(BUNDLE_ID) + "-" + std::to_string(::getuid()); }

TEST(SingleInstanceFolder, a_folder_that_is_not_private_is_never_used)
{
    Folder root;
    auto private_runtime = root.make("runtime", 0700);
    auto open_runtime = root.make("open-runtime", 0755);
    auto tmp = root.make("tmp", 0777);
    auto cache = root.path() / "cache";

    // A private runtime folder is used as it is.
    EXPECT_EQ(choose_runtime_folder(BUNDLE_ID, { private_runtime.string(), tmp.string(), cache.string(), std::nullopt }), private_runtime);
    // One that others may enter, or a relative one, gives way to a private folder of ours in the temporary folder.
    for (auto const& runtime : { std::optional<std::string>(open_runtime.string()), std::optional<std::string>("runtime"), std::optional<std::string>() }) {
        SCOPED_TRACE(runtime.value_or("(unset)"));
        auto chosen = choose_runtime_folder(BUNDLE_ID, { runtime, tmp.string(), cache.string(), std::nullopt });
        EXPECT_EQ(chosen, tmp / leaf());
    }
    struct stat info {};
    ASSERT_EQ(::lstat((tmp / leaf()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Someone else's (here: one others may enter) folder of that name is passed over for the cache folder.
    ::chmod((tmp / leaf()).c_str(), 0755);
    EXPECT_EQ(choose_runtime_folder(BUNDLE_ID, { open_runtime.string(), tmp.string(), cache.string(), std::nullopt }), cache / leaf());
    auto home = root.path() / "home";
    EXPECT_EQ(choose_runtime_folder(BUNDLE_ID, { open_runtime.string(), tmp.string(), std::nullopt, home.string() }), home / ".cache" / leaf());
    // A link in the folder's place is not a folder of ours either.
    std::filesystem::remove_all(cache / leaf());
    std::filesystem::create_symlink(private_runtime, cache / leaf());
    EXPECT_EQ(choose_runtime_folder(BUNDLE_ID, { open_runtime.string(), tmp.string(), cache.string(), std::nullopt }), std::nullopt);
}

TEST(SingleInstanceFolder, a_folder_whose_socket_name_would_be_too_long_is_passed_over)
{
    Folder root;
    auto deep = root.make(std::string(100, 'r'), 0700);
    auto tmp = root.make("tmp", 0777);
    EXPECT_EQ(choose_runtime_folder(BUNDLE_ID, { deep.string(), tmp.string(), std::nullopt, std::nullopt }), tmp / leaf());
}

// The guard's descriptors must not leak into programs started from this one (the opener's handlers,
// a restart's new image).
TEST(SingleInstanceGuard, serves_a_launch_past_silent_clients_and_keeps_its_descriptors_to_itself)
{
    Folder root;
    auto runtime = root.make("runtime", 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    std::vector<std::vector<std::string>> received;
    auto primary = SingleInstance::acquire(BUNDLE_ID, { "first" }, "/", [&](std::vector<std::string> arguments, std::string) {
        received.push_back(std::move(arguments));
    });
    ASSERT_EQ(primary.outcome, SingleInstance::Outcome::Primary) << primary.error;
    EXPECT_TRUE(primary.error.empty());

    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        auto target = std::filesystem::read_symlink(entry.path()).string();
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
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto socket_path = (runtime / (std::string(BUNDLE_ID) + ".sock")).native();
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    std::atomic<int> second_outcome { -1 };
    std::thread second([&] {
        auto acquired = SingleInstance::acquire(BUNDLE_ID, { "second", "--flag" }, "/tmp", nullptr);
        second_outcome = static_cast<int>(acquired.outcome);
    });
    auto* context = g_main_context_default();
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (second_outcome.load() < 0 && std::chrono::steady_clock::now() < give_up)
        g_main_context_iteration(context, FALSE);
    second.join();
    EXPECT_EQ(second_outcome.load(), static_cast<int>(SingleInstance::Outcome::HandedOver));
    EXPECT_EQ(received, (std::vector<std::vector<std::string>> { { "second", "--flag" } }));
    // Well inside the per-client deadline: the silent clients are still connected and held up nobody.
    for (int fd : silent)
        ::close(fd);

    primary.guard.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    ::unsetenv("XDG_RUNTIME_DIR");
}

}
