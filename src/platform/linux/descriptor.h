#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace platform::os {

// The one owner of a descriptor in the desktop services: it closes what it holds when it goes, and can be
// moved but not copied, so every descriptor has exactly one place that closes it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            (void)close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor() { (void)close(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }

    // Closes now. The answer matters for a file just written, whose last error may only show here;
    // everyone else may drop it.
    [[nodiscard]] bool close()
    {
        if (m_fd < 0)
            return true;
        return ::close(std::exchange(m_fd, -1)) == 0;
    }

private:
    int m_fd { -1 };
};

// The system's description of an error number, for messages.
[[nodiscard]] inline std::string system_error_text(int error)
{
    return std::system_category().message(error);
}

enum class Descriptor {
    File,
    // A peer that has gone away makes the write fail rather than raise SIGPIPE.
    Socket,
};

// Writes every byte, going on after interrupted and short writes. The answer is 0, or the error number
// that stopped it; a descriptor that takes nothing counts as out of room.
[[nodiscard]] inline int write_all(int fd, std::string_view bytes, Descriptor kind = Descriptor::File)
{
    while (!bytes.empty()) {
        auto written = kind == Descriptor::Socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                  : ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}
