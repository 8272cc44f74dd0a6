#pragma once

#include <cerrno>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

namespace platform::os {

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
