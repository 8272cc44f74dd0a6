/*
 * Tests the state-file helpers in a fresh temporary folder for each test. They cover reading a
 * value only from a regular file, or a link to one, within a size bound, and replacing a file
 * through a temporary name. They also cover recognising and sweeping the temporary names that
 * writers leave, and the StateFile wrapper, which makes its folder on write and clears leftovers
 * before it reads. The fixture makes the folder with mkdtemp and removes it afterwards, and
 * names() lists the folder so a test can prove no temporary file stayed behind. Two writer threads
 * racing a reader check that files are swapped whole.
 */
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/state_files.h"

namespace {

using platform::is_temporary_state_file_name;
using platform::read_state_file;
using platform::remove_leftover_state_files;
using platform::replace_state_file;

// Each test gets its own folder, so the name lists the tests compare are exact.
class StateFiles : public ::testing::Test {
protected:
    StateFiles()
    {
        // mkdtemp fills in the six X's in place, so the pattern must be a writable buffer, and the
        // folder name is taken from it only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "state-files-XXXXXX").native();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    ~StateFiles() override
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Sorted so that comparisons do not depend on the order the directory gives its entries.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    void write(std::string const& name, std::string const& text) const
    {
        // Binary mode writes the text byte for byte, so the sizes in the bound test are exact.
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    std::filesystem::path folder;
};

TEST_F(StateFiles, reads_regular_files_and_nothing_else_without_waiting)
{
    write("zoom", "1.25");
    EXPECT_EQ(read_state_file(folder / "zoom"), "1.25");
    write("empty", "");
    EXPECT_EQ(read_state_file(folder / "empty"), "");
    // A missing file is no value, while an empty file is an empty value: the two must stay apart.
    EXPECT_EQ(read_state_file(folder / "missing"), std::nullopt);

    // A named pipe without a writer used to hold start-up for good; it must read as no value at once.
    ASSERT_EQ(::mkfifo((folder / "server").c_str(), 0600), 0);
    EXPECT_EQ(read_state_file(folder / "server"), std::nullopt);
    std::filesystem::create_directory(folder / "folder");
    EXPECT_EQ(read_state_file(folder / "folder"), std::nullopt);
    // The link leads to a device, so what counts is the kind of the target; a link to a regular
    // file, below, still reads.
    std::filesystem::create_symlink("/dev/zero", folder / "device");
    EXPECT_EQ(read_state_file(folder / "device"), std::nullopt);
    std::filesystem::create_symlink(folder / "zoom", folder / "link");
    EXPECT_EQ(read_state_file(folder / "link"), "1.25");

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto socket_path = (folder / "socket").native();
    // The path must fit sun_path with room for the closing zero, or the test stops here rather
    // than bind a cut-short path.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(read_state_file(folder / "socket"), std::nullopt);
    ::close(listener);

    // Nothing was written over what sat in the files' places.
    struct stat info {};
    ASSERT_EQ(::lstat((folder / "server").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(StateFiles, a_file_beyond_the_bound_reads_as_no_value)
{
    // Exactly MAX_STATE_FILE_BYTES reads in full; one byte more gives no value at all, not a
    // cut-off text.
    write("at-bound", std::string(platform::MAX_STATE_FILE_BYTES, 'x'));
    EXPECT_EQ(read_state_file(folder / "at-bound")->size(), platform::MAX_STATE_FILE_BYTES);
    write("beyond", std::string(platform::MAX_STATE_FILE_BYTES + 1, 'x'));
    EXPECT_EQ(read_state_file(folder / "beyond"), std::nullopt);
}

TEST_F(StateFiles, replacing_leaves_the_new_text_and_no_temporary_file)
{
    ASSERT_TRUE(replace_state_file(folder / "zoom", "1.1").is_ok());
    ASSERT_TRUE(replace_state_file(folder / "zoom", "0.9").is_ok());
    EXPECT_EQ(read_state_file(folder / "zoom"), "0.9");
    // Only the final name remains, so neither replace left a temporary file behind.
    EXPECT_EQ(names(), std::vector<std::string> { "zoom" });

    // Replacing a link replaces the link, never the file it points at.
    write("elsewhere", "keep");
    std::filesystem::create_symlink(folder / "elsewhere", folder / "server");
    ASSERT_TRUE(replace_state_file(folder / "server", "https://corp.example/").is_ok());
    EXPECT_EQ(read_state_file(folder / "server"), "https://corp.example/");
    EXPECT_EQ(read_state_file(folder / "elsewhere"), "keep");
}

TEST_F(StateFiles, something_other_than_a_file_in_the_place_is_left_alone)
{
    ASSERT_EQ(::mkfifo((folder / "server").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "zoom");
    for (auto const* name : { "server", "zoom" }) {
        SCOPED_TRACE(name);
        // Both a fifo and a folder make the replace fail with a message, and the checks below show
        // neither was swapped out.
        auto written = replace_state_file(folder / name, "text");
        ASSERT_TRUE(written.is_error());
        EXPECT_FALSE(written.error().empty());
    }
    struct stat info {};
    ASSERT_EQ(::lstat((folder / "server").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "zoom"));
    EXPECT_EQ(names(), (std::vector<std::string> { "server", "zoom" }));

    // A folder that cannot be written in reports the system's reason.
    auto nowhere = replace_state_file(folder / "missing" / "zoom", "1.1");
    ASSERT_TRUE(nowhere.is_error());
    // The error text is the system's own message for ENOENT.
    EXPECT_EQ(nowhere.error(), "No such file or directory");
}

TEST(StateFileNames, temporary_names_are_recognised_exactly)
{
    struct Case {
        char const* name;
        char const* file;
        bool temporary;
    };
    // Per these cases a name is temporary only when it is a dot, the file's exact name and ".tmp",
    // followed by nothing or by a dash and six letters or digits; five or seven characters, a dot
    // among them, another file's name or an extra leading dot all fail.
    Case const cases[] = {
        { ".zoom.tmp-Ab12Cd", "zoom", true },
        // The fixed name that earlier versions wrote through.
        { ".zoom.tmp", "zoom", true },
        { ".window-state.json.tmp-000000", ".window-state.json", true },
        { "zoom", "zoom", false },
        { ".zoom", "zoom", false },
        { ".zoom.tmp-Ab12C", "zoom", false },
        { ".zoom.tmp-Ab12Cde", "zoom", false },
        { ".zoom.tmp-Ab.2Cd", "zoom", false },
        { ".zoom.tmpx", "zoom", false },
        { ".server.tmp-Ab12Cd", "zoom", false },
        { ".zoom.tmp-Ab12Cd", "server", false },
        { "..window-state.json.tmp-Ab12Cd", ".window-state.json", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_temporary_state_file_name(c.name, c.file), c.temporary);
    }
}

TEST_F(StateFiles, leftovers_of_killed_writers_go_and_a_live_writer_s_file_stays)
{
    write("zoom", "1.1");
    write(".zoom.tmp", "1.");
    write(".zoom.tmp-Ab12Cd", "0.");
    write(".zoom.tmp-live00", "1.2");
    write(".zoom.tmp-toolong", "x");
    write(".server.tmp-Ab12Cd", "https://");
    std::filesystem::create_directory(folder / ".zoom.tmp-folder");
    // A writer that is still at work holds its file's lock.
    int live = ::open((folder / ".zoom.tmp-live00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // flock takes an exclusive lock whatever mode the file was opened in, so this holds the lock
    // as a writer at work would.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    // Expected to remove ".zoom.tmp" and ".zoom.tmp-Ab12Cd" only; the locked file, the
    // seven-character name, another file's temporary and a folder with a temporary name all stay.
    remove_leftover_state_files(folder / "zoom");
    EXPECT_EQ(names(), (std::vector<std::string> { ".server.tmp-Ab12Cd", ".zoom.tmp-folder", ".zoom.tmp-live00", ".zoom.tmp-toolong", "zoom" }));
    EXPECT_EQ(read_state_file(folder / "zoom"), "1.1");

    ::close(live);
    // The next write clears what is left of its own file's leftovers.
    ASSERT_TRUE(replace_state_file(folder / "zoom", "1.25").is_ok());
    // With the descriptor closed the lock is gone, so the once-live file is now a leftover and the
    // write sweeps it too.
    EXPECT_EQ(names(), (std::vector<std::string> { ".server.tmp-Ab12Cd", ".zoom.tmp-folder", ".zoom.tmp-toolong", "zoom" }));
    // A folder that does not exist must be passed over quietly.
    remove_leftover_state_files(folder / "missing-folder" / "zoom");
}

TEST_F(StateFiles, two_writers_at_once_never_mix_one_file)
{
    // Each writer's texts are of its own length and letter, so a torn or mixed file shows.
    auto const a = std::string(3000, 'a');
    auto const b = std::string(5000, 'b');
    auto writer = [&](std::string const& text) {
        for (int round = 0; round < 40; ++round)
            EXPECT_TRUE(replace_state_file(folder / "server", text).is_ok());
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    int reads = 0;
    // Only reads that give a value are counted, so the loop ends after 200 whole texts; a read
    // with no value yields and tries again.
    while (reads < 200) {
        if (auto text = read_state_file(folder / "server")) {
            // Any text that is neither all of a nor all of b means a reader saw a partial or mixed
            // file, and its size shows which.
            EXPECT_TRUE(*text == a || *text == b) << text->size();
            ++reads;
        } else {
            std::this_thread::yield();
        }
    }
    first.join();
    second.join();
    // Both writers' temporaries are gone once they finish.
    EXPECT_EQ(names(), std::vector<std::string> { "server" });
}

TEST_F(StateFiles, a_state_file_makes_its_folder_and_reads_after_clearing_leftovers)
{
    auto nested = folder / "app-data" / "chat";
    // The nested folder does not exist yet, so the first read has no value, and the write must
    // make both levels.
    platform::StateFile file(platform::posix_state_files(), nested, "zoom");
    EXPECT_EQ(file.name(), "zoom");
    EXPECT_EQ(file.path(), nested / "zoom");
    EXPECT_EQ(file.read(), std::nullopt);

    ASSERT_TRUE(file.write("1.25").is_ok());
    // A leftover put in place after the write is swept by the next read, which still returns the
    // value.
    std::ofstream(nested / ".zoom.tmp-Ab12Cd", std::ios::binary) << "0.";
    EXPECT_EQ(file.read(), "1.25");
    EXPECT_FALSE(std::filesystem::exists(nested / ".zoom.tmp-Ab12Cd"));

    // A folder that cannot be made is the write's error, and nothing is written in its stead.
    write("plain", "not a folder");
    // "plain" is a file, so the folder below it cannot be made.
    platform::StateFile blocked(platform::posix_state_files(), folder / "plain" / "below", "zoom");
    EXPECT_TRUE(blocked.write("1.1").is_error());
    EXPECT_EQ(read_state_file(folder / "plain"), "not a folder");
}

}
