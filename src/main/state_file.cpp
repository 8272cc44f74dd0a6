#include "main/state_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace shell {

namespace {

std::string system_error_text(int error)
{
    return std::system_category().message(error);
}

}

std::optional<std::string> read_state_file(std::filesystem::path const& path)
{
    // Read through stdio, whose errors are return values: a file stream would throw on a read error
    // (a folder in the file's place, say), which would end the program at start-up.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (auto count = std::fread(buffer, 1, sizeof buffer, file.get()))
        text.append(buffer, count);
    if (std::ferror(file.get()))
        return std::nullopt;
    return text;
}

base::Status<std::string> replace_state_file(std::filesystem::path const& path, std::string_view text)
{
    // Beside the real file, so the rename that replaces it never crosses a file system.
    auto temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return base::err(system_error_text(errno));
    auto fail = [&](int error) -> base::Status<std::string> {
        ::close(fd);
        ::unlink(temporary.c_str());
        return base::err(system_error_text(error));
    };
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return base::err(system_error_text(error));
    }
    std::error_code rename_error;
    std::filesystem::rename(temporary, path, rename_error);
    if (rename_error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return base::err(rename_error.message());
    }
    return base::Empty {};
}

}
