#include "platform/linux/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::os {

namespace {

// A second launch gives the running instance this long to appear or answer before it gives up.
constexpr auto HANDOVER_PATIENCE = std::chrono::seconds(5);
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
// The running instance waits this long for a connected launch to finish sending.
constexpr int READ_TIMEOUT_MS = 2000;
// Arguments and a folder name fit easily; anything larger is not one of our launches.
constexpr std::size_t MAX_HANDOVER_BYTES = 1 << 20;
constexpr std::string_view RECEIPT = "ok";
constexpr std::string_view MAGIC = "tenru-handover-1\n";

// A private folder is a real directory (not a link) owned by us that nobody else may enter.
bool is_private_folder(std::filesystem::path const& path)
{
    struct stat info { };
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool fill_address(sockaddr_un& address, std::filesystem::path const& path)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool peer_is_same_user(int fd)
{
    ucred credentials { };
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until the peer closes its side; gives up on silence, on errors and on oversized input.
std::optional<std::string> read_to_end(int fd, int timeout_ms, std::size_t limit)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        pollfd ready { fd, POLLIN, 0 };
        auto polled = poll(&ready, 1, timeout_ms);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        auto got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > limit)
            return std::nullopt;
    }
}

void put_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::optional<std::uint32_t> take_u32(std::string_view& in)
{
    if (in.size() < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return value;
}

std::optional<std::string> take_text(std::string_view& in)
{
    auto length = take_u32(in);
    if (!length || *length > in.size())
        return std::nullopt;
    std::string text(in.substr(0, *length));
    in.remove_prefix(*length);
    return text;
}

enum class Delivery {
    Delivered,
    NobodyListening, // no socket yet, or one left by a dead instance: try again
    Refused,         // someone answered but did not take it
};

Delivery deliver(std::filesystem::path const& socket_path, std::string const& message)
{
    sockaddr_un address;
    if (!fill_address(address, socket_path))
        return Delivery::Refused;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Delivery::Refused;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close_fd(fd);
        return Delivery::NobodyListening;
    }
    auto delivery = Delivery::Refused;
    if (peer_is_same_user(fd) && write_all(fd, message) && shutdown(fd, SHUT_WR) == 0) {
        auto receipt = read_to_end(fd, static_cast<int>(std::chrono::milliseconds(HANDOVER_PATIENCE).count()), 64);
        // A listener that dies before it answers leaves an empty reply: the next round finds out.
        if (receipt && *receipt == RECEIPT)
            delivery = Delivery::Delivered;
        else if (receipt && receipt->empty())
            delivery = Delivery::NobodyListening;
    }
    close_fd(fd);
    return delivery;
}

int listen_on(std::filesystem::path const& socket_path)
{
    sockaddr_un address;
    if (!fill_address(address, socket_path))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Whatever is there belongs to an instance that no longer holds the lock.
    unlink(socket_path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        close_fd(fd);
        return -1;
    }
    return fd;
}

}

std::string encode_handover(std::vector<std::string> const& arguments, std::string const& working_directory)
{
    std::string out(MAGIC);
    put_u32(out, static_cast<std::uint32_t>(arguments.size()));
    for (auto const& argument : arguments) {
        put_u32(out, static_cast<std::uint32_t>(argument.size()));
        out += argument;
    }
    put_u32(out, static_cast<std::uint32_t>(working_directory.size()));
    out += working_directory;
    return out;
}

std::optional<Handover> decode_handover(std::string_view bytes)
{
    if (!bytes.starts_with(MAGIC))
        return std::nullopt;
    bytes.remove_prefix(MAGIC.size());
    auto count = take_u32(bytes);
    // Every argument takes at least its four length bytes, which bounds the count before we reserve.
    if (!count || *count > bytes.size() / 4)
        return std::nullopt;
    Handover handover;
    handover.arguments.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto argument = take_text(bytes);
        if (!argument)
            return std::nullopt;
        handover.arguments.push_back(std::move(*argument));
    }
    auto folder = take_text(bytes);
    if (!folder || !bytes.empty())
        return std::nullopt;
    handover.working_directory = std::move(*folder);
    return handover;
}

std::optional<std::filesystem::path> SingleInstance::runtime_folder(std::string const& bundle_id)
{
    if (auto const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (is_private_folder(runtime))
            return std::filesystem::path(runtime);
    }
    // No usable runtime folder: a folder of our own in the temporary folder, made private by us.
    // One that exists but is not ours and private is never used; someone may be waiting in it.
    std::filesystem::path temp = "/tmp";
    if (auto const* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/')
        temp = tmpdir;
    auto folder = temp / (bundle_id + "-" + std::to_string(getuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!is_private_folder(folder))
        return std::nullopt;
    return folder;
}

SingleInstance::Acquired SingleInstance::acquire(std::string const& bundle_id, std::vector<std::string> const& arguments,
    std::string const& working_directory, Handler handler)
{
    auto folder = runtime_folder(bundle_id);
    if (!folder)
        return {};
    auto lock_path = *folder / (bundle_id + ".lock");
    auto socket_path = *folder / (bundle_id + ".sock");
    sockaddr_un probe;
    if (!fill_address(probe, socket_path))
        return {};

    auto const message = encode_handover(arguments, working_directory);
    auto const deadline = std::chrono::steady_clock::now() + HANDOVER_PATIENCE;
    for (;;) {
        int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_fd < 0)
            return {};
        if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            int listen_fd = listen_on(socket_path);
            int wake[2];
            if (listen_fd < 0 || pipe2(wake, O_CLOEXEC) != 0) {
                close_fd(listen_fd);
                close_fd(lock_fd);
                return {};
            }
            auto guard = std::make_unique<SingleInstance>(Key {}, lock_fd, listen_fd, wake[0], wake[1], socket_path, std::move(handler));
            guard->m_thread = std::thread([raw = guard.get()] { raw->listen_loop(); });
            return { Outcome::Primary, std::move(guard) };
        }
        auto lock_error = errno;
        close_fd(lock_fd);
        if (lock_error != EWOULDBLOCK && lock_error != EINTR)
            return {};

        // Someone holds the lock: the running instance, or one that is still starting or ending.
        switch (deliver(socket_path, message)) {
        case Delivery::Delivered:
            return { Outcome::HandedOver, nullptr };
        case Delivery::Refused:
            return {};
        case Delivery::NobodyListening:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

SingleInstance::SingleInstance(Key, int lock_fd, int listen_fd, int wake_read_fd, int wake_write_fd, std::filesystem::path socket_path, Handler handler)
    : m_lock_fd(lock_fd)
    , m_listen_fd(listen_fd)
    , m_wake_read_fd(wake_read_fd)
    , m_wake_write_fd(wake_write_fd)
    , m_socket_path(std::move(socket_path))
    , m_handler(std::move(handler))
{
}

SingleInstance::~SingleInstance()
{
    if (m_wake_write_fd >= 0) {
        char stop = 's';
        // A full pipe still wakes the listener, so a failed write is no loss.
        [[maybe_unused]] auto ignored = write(m_wake_write_fd, &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // The socket goes before the lock, so no newcomer can take the lock and find our old socket.
    unlink(m_socket_path.c_str());
    close_fd(m_listen_fd);
    close_fd(m_wake_read_fd);
    close_fd(m_wake_write_fd);
    close_fd(m_lock_fd);
}

void SingleInstance::listen_loop()
{
    pthread_setname_np(pthread_self(), "instance-guard");
    for (;;) {
        pollfd ready[2] = { { m_listen_fd, POLLIN, 0 }, { m_wake_read_fd, POLLIN, 0 } };
        auto polled = poll(ready, 2, -1);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0 || (ready[1].revents & (POLLIN | POLLHUP)) != 0)
            return;
        if ((ready[0].revents & POLLIN) == 0)
            continue;
        int connection = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve_one(connection);
        close_fd(connection);
    }
}

void SingleInstance::serve_one(int connection_fd)
{
    // The folder is private already; the check keeps another user's process out even if it is not.
    if (!peer_is_same_user(connection_fd))
        return;
    auto bytes = read_to_end(connection_fd, READ_TIMEOUT_MS, MAX_HANDOVER_BYTES);
    if (!bytes)
        return;
    auto handover = decode_handover(*bytes);
    if (!handover)
        return;
    if (m_handler)
        m_handler(std::move(handover->arguments), std::move(handover->working_directory));
    // The launcher only waits for this; if it has gone already there is nobody left to tell.
    (void)write_all(connection_fd, RECEIPT);
}

}
