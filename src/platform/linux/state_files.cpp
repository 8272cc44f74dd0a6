#include "platform/linux/state_files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ascii.h"
#include "platform/linux/descriptor.h"

namespace platform {

namespace {

using os::FileDescriptor;
using os::system_error_text;

// The random part that mkostemp puts in place of its six X's.
constexpr std::size_t RANDOM_LENGTH = 6;
constexpr std::string_view TEMPORARY_MARK = ".tmp";

// Temporary files are hidden beside the file: ".zoom.tmp-Ab12Cd" for "zoom". Older versions used
// ".zoom.tmp" alone, which counts as ours too.
std::string temporary_prefix(std::string_view file_name)
{
    std::string prefix;
    if (!file_name.starts_with('.'))
        prefix.push_back('.');
    prefix.append(file_name).append(TEMPORARY_MARK);
    return prefix;
}

// Creates a temporary file for `path` and takes its lock. A cleaner of another writer may remove a new
// file in the moment before its lock is taken; such a file is given up and another one made.
std::optional<FileDescriptor> create_locked_temporary(std::filesystem::path const& path, std::string& name, int& error)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto pattern = (path.parent_path() / (temporary_prefix(path.filename().native()) + "-XXXXXX")).native();
        FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd) {
            error = errno;
            return std::nullopt;
        }
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = errno;
                ::unlink(pattern.c_str());
                return std::nullopt;
            }
        }
        struct stat info { };
        if (::fstat(fd.get(), &info) == 0 && info.st_nlink > 0) {
            name = std::move(pattern);
            return fd;
        }
    }
    error = EAGAIN;
    return std::nullopt;
}

}

bool is_temporary_state_file_name(std::string_view name, std::string_view file_name)
{
    auto prefix = temporary_prefix(file_name);
    if (!name.starts_with(prefix))
        return false;
    auto rest = name.substr(prefix.size());
    if (rest.empty())
        return true;
    if (!rest.starts_with('-') || rest.size() != RANDOM_LENGTH + 1)
        return false;
    for (char c : rest.substr(1)) {
        if (!base::is_ascii_alphanumeric(c))
            return false;
    }
    return true;
}

std::optional<std::string> read_state_file(std::filesystem::path const& path)
{
    // Looked at before it is opened: opening a device can have effects of its own, and opening a named
    // pipe would wait for a writer that may never come.
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The file may have been swapped between the look and the open; without blocking, the open returns at
    // once whatever is there now, and the second look decides.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_STATE_FILE_BYTES)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return text;
        // A file that grows while it is read is held to the same bound.
        if (text.size() + static_cast<std::size_t>(count) > MAX_STATE_FILE_BYTES)
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

void remove_leftover_state_files(std::filesystem::path const& path)
{
    auto folder = path.parent_path();
    auto file_name = path.filename().native();
    FileDescriptor folder_fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd)
        return;
    // The directory stream takes its own descriptor, so ours stays valid for the *at() calls below.
    DIR* listing = ::fdopendir(::dup(folder_fd.get()));
    if (!listing)
        return;
    while (auto const* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (!is_temporary_state_file_name(name, file_name))
            continue;
        FileDescriptor leftover(::openat(folder_fd.get(), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat info { };
        if (!leftover || ::fstat(leftover.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // A writer holds its temporary file's lock until the file has been renamed into place; a file whose
        // lock is free belongs to a writer that is gone.
        if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Removed while the lock is held, so a writer that made this file a moment ago finds it gone once
        // it has the lock, and starts over with another.
        (void)::unlinkat(folder_fd.get(), entry->d_name, 0);
    }
    ::closedir(listing);
}

base::Status<std::string> replace_state_file(std::filesystem::path const& path, std::string_view text)
{
    remove_leftover_state_files(path);

    // A named pipe, socket, device or folder in the file's place was put there by someone else; renaming
    // over it would destroy it.
    struct stat target { };
    if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode))
        return base::err(system_error_text(S_ISDIR(target.st_mode) ? EISDIR : EEXIST));

    // Beside the real file, so the rename that replaces it never crosses a file system.
    std::string temporary;
    int error = 0;
    auto fd = create_locked_temporary(path, temporary, error);
    if (!fd)
        return base::err(system_error_text(error));
    auto fail = [&](int code) -> base::Status<std::string> {
        ::unlink(temporary.c_str());
        return base::err(system_error_text(code));
    };
    if (int written = os::write_all(fd->get(), text); written != 0)
        return fail(written);
    if (::fsync(fd->get()) != 0)
        return fail(errno);
    // The lock goes with the descriptor, after the rename: until then a cleaner leaves the file alone.
    // The text is on disk already, so the close that follows cannot lose any of it.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return base::Empty {};
}

namespace {

class PosixStateFiles final : public StateFileStore {
public:
    std::optional<std::string> read(std::filesystem::path const& path) const override { return read_state_file(path); }
    base::Status<std::string> replace(std::filesystem::path const& path, std::string_view text) const override
    {
        return replace_state_file(path, text);
    }
    void remove_leftovers(std::filesystem::path const& path) const override { remove_leftover_state_files(path); }
};

}

StateFileStore const& posix_state_files()
{
    static PosixStateFiles const store;
    return store;
}

}
