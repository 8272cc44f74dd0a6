#include "platform/linux/restart.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/descriptor.h"

namespace platform::os {

namespace {

constexpr auto INHERITED_CHILDREN_PATIENCE = std::chrono::seconds(5);
constexpr auto REAP_POLL = std::chrono::milliseconds(10);

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned CLOSE_RANGE_CLOEXEC = 1U << 2;
#endif

// A process id or a descriptor number, as /proc names its entries and writes its fields: decimal digits
// alone, above zero.
std::optional<int> parse_positive_number(std::string_view text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> read_small_file(std::string const& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// Libraries open descriptors of their own, not all of them close-on-exec; none of them may reach the new
// program. The three standard streams are left as they are.
void mark_descriptors_close_on_exec(int first)
{
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time, as the process lists them.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc/self/fd"), ::closedir);
    if (!folder)
        return;
    while (auto* entry = ::readdir(folder.get())) {
        auto fd = parse_positive_number(entry->d_name);
        if (!fd || *fd < first)
            continue;
        int flags = ::fcntl(*fd, F_GETFD);
        if (flags >= 0)
            (void)::fcntl(*fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// The parent named in /proc/<pid>/stat: the field after the command name, which may itself hold blanks and
// parentheses, so it is found after the last ")".
std::optional<pid_t> parent_of(pid_t pid)
{
    auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    if (!text)
        return std::nullopt;
    auto close = text->rfind(')');
    if (close == std::string::npos || close + 4 >= text->size())
        return std::nullopt;
    // ") S 1234 ..."
    auto rest = std::string_view(*text).substr(close + 4);
    return parse_positive_number(rest.substr(0, rest.find(' ')));
}

// Whether this process has any child at all, asked of the kernel without reaping one. A process that
// was not started by a restart has none, and then nothing needs to walk every process of the system.
bool has_children()
{
    siginfo_t info {};
    for (;;) {
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return true;
        if (errno != EINTR)
            return errno != ECHILD;
    }
}

std::vector<pid_t> own_children()
{
    std::vector<pid_t> children;
    if (!has_children())
        return children;
    auto self = ::getpid();
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return children;
    while (auto* entry = ::readdir(proc.get())) {
        auto pid = parse_positive_number(entry->d_name);
        if (pid && parent_of(*pid) == self)
            children.push_back(*pid);
    }
    return children;
}

}

void restart_program(std::string const& executable, std::vector<std::string> const& arguments)
{
    // The helpers are not ended here: the web engine's threads still run until the exec, and a helper that
    // goes away under them is a fatal error for the engine. Their connections close with the exec instead.
    mark_descriptors_close_on_exec(STDERR_FILENO + 1);

    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(executable.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
}

void reap_inherited_children()
{
    auto children = own_children();
    if (children.empty())
        return;
    // The new program starts once the old one's helpers have ended, as after any exit; they end as soon as
    // they see their connections closed. One that takes longer than that is waited for on a thread.
    auto deadline = std::chrono::steady_clock::now() + INHERITED_CHILDREN_PATIENCE;
    while (!children.empty() && std::chrono::steady_clock::now() < deadline) {
        std::erase_if(children, [](pid_t pid) {
            int status = 0;
            auto reaped = ::waitpid(pid, &status, WNOHANG);
            return reaped == pid || (reaped < 0 && errno != EINTR);
        });
        if (!children.empty())
            std::this_thread::sleep_for(REAP_POLL);
    }
    if (children.empty())
        return;
    // Each is waited for by its own id, never by "any child", so the children this program makes are left
    // to whoever made them.
    std::thread([children = std::move(children)] {
        for (auto pid : children) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        }
    }).detach();
}

}
