#include "platform/linux/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "platform/linux/write_all.h"

namespace platform::os {

namespace {

// A second launch gives the running instance this long to appear and answer before it gives up. The
// running instance may still be starting (its main loop not yet turning), so this is generous.
constexpr auto HANDOVER_PATIENCE = std::chrono::seconds(10);
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
// How long the running instance gives one connected launch to send all of its message, counted from
// the connection, however the bytes trickle in.
constexpr guint CLIENT_DEADLINE_MS = 2000;
// Connections served at once; one more is closed at once. Launches come one at a time.
constexpr std::size_t MAX_CLIENTS = 16;
constexpr int LISTEN_BACKLOG = 16;
// Arguments and a folder name fit easily; anything larger is not one of our launches.
constexpr std::size_t MAX_HANDOVER_BYTES = 1 << 20;
constexpr std::string_view RECEIPT = "ok";
constexpr std::string_view MAGIC = "tenru-handover-1\n";

std::string system_error_text(int error)
{
    return std::system_category().message(error);
}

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

std::filesystem::path socket_path_in(std::filesystem::path const& folder, std::string const& bundle_id)
{
    return folder / (bundle_id + ".sock");
}

bool peer_is_same_user(int fd)
{
    ucred credentials { };
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// Reads until the peer closes its side; gives up on silence, on errors and on oversized input.
std::optional<std::string> read_to_end(int fd, std::chrono::steady_clock::time_point deadline, std::size_t limit)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready { fd, POLLIN, 0 };
        auto polled = poll(&ready, 1, static_cast<int>(left.count()));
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
    Refused,         // someone answered but did not take it, or is not us
};

Delivery deliver(std::filesystem::path const& socket_path, std::string const& message,
    std::chrono::steady_clock::time_point deadline)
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
    if (peer_is_same_user(fd) && write_all(fd, message, Descriptor::Socket) == 0 && shutdown(fd, SHUT_WR) == 0) {
        auto receipt = read_to_end(fd, deadline, 64);
        // A listener that dies or drops us before it answers leaves an empty reply: the next round finds out.
        if (receipt && *receipt == RECEIPT)
            delivery = Delivery::Delivered;
        else if (receipt && receipt->empty())
            delivery = Delivery::NobodyListening;
    }
    close_fd(fd);
    return delivery;
}

// Opens the lock file. An empty folder in its place (nothing of ours) is taken away first.
int open_lock(std::filesystem::path const& lock_path)
{
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EISDIR && rmdir(lock_path.c_str()) == 0)
        fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd;
}

// The listening socket, or the system's error number (negated).
int listen_on(std::filesystem::path const& socket_path)
{
    sockaddr_un address;
    if (!fill_address(address, socket_path))
        return -ENAMETOOLONG;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    // Whatever is there belongs to an instance that no longer holds the lock. A folder is taken away only
    // when it is empty; one with something in it is left as it is, and this instance runs without a socket.
    struct stat info { };
    if (lstat(socket_path.c_str(), &info) == 0)
        (void)(S_ISDIR(info.st_mode) ? rmdir(socket_path.c_str()) : unlink(socket_path.c_str()));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        int error = errno;
        close_fd(fd);
        return -error;
    }
    return fd;
}

std::optional<std::filesystem::path> absolute_path(std::optional<std::string> const& text)
{
    if (!text || !text->starts_with('/'))
        return std::nullopt;
    return std::filesystem::path(*text);
}

std::optional<std::string> environment(char const* name)
{
    auto const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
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

std::optional<std::filesystem::path> choose_runtime_folder(std::string const& bundle_id, RuntimeFolderPlaces const& places)
{
    auto fits = [&](std::filesystem::path const& folder) {
        sockaddr_un address;
        return fill_address(address, socket_path_in(folder, bundle_id));
    };
    if (auto runtime = absolute_path(places.runtime_dir); runtime && is_private_folder(*runtime) && fits(*runtime))
        return runtime;

    // No usable runtime folder: a folder of our own, made private by us. One that exists but is not ours
    // and private is never used (someone may be waiting in it); the next place is tried instead. The
    // temporary folder comes first, as it is local to this machine; the cache folder is the user's own,
    // where nobody else can take the name.
    std::vector<std::filesystem::path> candidates;
    auto leaf = bundle_id + "-" + std::to_string(getuid());
    candidates.push_back(absolute_path(places.tmp_dir).value_or("/tmp") / leaf);
    if (auto cache = absolute_path(places.cache_home))
        candidates.push_back(*cache / leaf);
    else if (auto home = absolute_path(places.home))
        candidates.push_back(*home / ".cache" / leaf);
    for (auto const& folder : candidates) {
        if (!fits(folder))
            continue;
        std::error_code ignored;
        std::filesystem::create_directories(folder.parent_path(), ignored);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            continue;
        if (is_private_folder(folder))
            return folder;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> SingleInstance::runtime_folder(std::string const& bundle_id)
{
    return choose_runtime_folder(bundle_id, RuntimeFolderPlaces {
        environment("XDG_RUNTIME_DIR"), environment("TMPDIR"), environment("XDG_CACHE_HOME"), environment("HOME") });
}

// The listening socket and the connections it has accepted, all served from the default main context.
struct SingleInstance::Server {
    struct Client {
        Server* server { nullptr };
        int fd { -1 };
        std::string bytes;
        guint watch { 0 };
        guint deadline { 0 };
    };

    enum class Reading {
        More,
        Complete,
        Failed,
    };

    Server(int fd, Handler callback)
        : listen_fd(fd)
        , handler(std::move(callback))
    {
        listen_watch = g_unix_fd_add(listen_fd, G_IO_IN, on_listen, this);
    }
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;
    ~Server()
    {
        if (listen_watch != 0)
            g_source_remove(listen_watch);
        while (!clients.empty())
            drop(clients.back().get());
        close_fd(listen_fd);
    }

    void accept_waiting()
    {
        for (;;) {
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && errno == EINTR)
                continue;
            // Nothing more waiting, or no descriptor to be had now; the next wake-up tries again.
            if (fd < 0)
                return;
            // The folder is private already; the check keeps another user's process out even if it is not.
            if (!peer_is_same_user(fd) || clients.size() >= MAX_CLIENTS) {
                close_fd(fd);
                continue;
            }
            auto client = std::make_unique<Client>();
            client->server = this;
            client->fd = fd;
            client->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_client, client.get());
            client->deadline = g_timeout_add(CLIENT_DEADLINE_MS, on_deadline, client.get());
            clients.push_back(std::move(client));
        }
    }

    // Takes in what the client has sent so far, without waiting for more.
    static Reading read_available(Client& client)
    {
        char buffer[4096];
        for (;;) {
            auto got = recv(client.fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::More : Reading::Failed;
            if (got == 0)
                return Reading::Complete;
            client.bytes.append(buffer, static_cast<std::size_t>(got));
            if (client.bytes.size() > MAX_HANDOVER_BYTES)
                return Reading::Failed;
        }
    }

    void serve(Client& client)
    {
        auto handover = decode_handover(client.bytes);
        if (!handover)
            return;
        if (handler)
            handler(std::move(handover->arguments), std::move(handover->working_directory));
        // The launcher only waits for this; if it has gone already there is nobody left to tell. The
        // socket's buffer is empty, so two bytes never have to wait.
        (void)send(client.fd, RECEIPT.data(), RECEIPT.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Forgets the client; a source that is being dispatched has set its own id to 0 and removes itself.
    void drop(Client* client)
    {
        if (client->watch != 0)
            g_source_remove(client->watch);
        if (client->deadline != 0)
            g_source_remove(client->deadline);
        close_fd(client->fd);
        std::erase_if(clients, [client](auto const& entry) { return entry.get() == client; });
    }

    static gboolean on_listen(gint, GIOCondition, gpointer data)
    {
        static_cast<Server*>(data)->accept_waiting();
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_client(gint, GIOCondition, gpointer data)
    {
        auto* client = static_cast<Client*>(data);
        auto reading = read_available(*client);
        if (reading == Reading::More)
            return G_SOURCE_CONTINUE;
        auto* server = client->server;
        client->watch = 0;
        if (reading == Reading::Complete)
            server->serve(*client);
        server->drop(client);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_deadline(gpointer data)
    {
        auto* client = static_cast<Client*>(data);
        auto* server = client->server;
        client->deadline = 0;
        // A busy main loop may get to the deadline before it gets to bytes that did arrive in time.
        if (read_available(*client) == Reading::Complete)
            server->serve(*client);
        server->drop(client);
        return G_SOURCE_REMOVE;
    }

    int listen_fd { -1 };
    guint listen_watch { 0 };
    Handler handler;
    std::vector<std::unique_ptr<Client>> clients;
};

SingleInstance::Acquired SingleInstance::acquire(std::string const& bundle_id, std::vector<std::string> const& arguments,
    std::string const& working_directory, Handler handler)
{
    auto folder = runtime_folder(bundle_id);
    if (!folder)
        return { Outcome::Unavailable, nullptr, "no private folder for the single-instance lock can be had" };
    auto lock_path = *folder / (bundle_id + ".lock");
    auto socket_path = socket_path_in(*folder, bundle_id);

    auto const message = encode_handover(arguments, working_directory);
    auto const deadline = std::chrono::steady_clock::now() + HANDOVER_PATIENCE;
    for (;;) {
        int lock_fd = open_lock(lock_path);
        if (lock_fd < 0)
            return { Outcome::Unavailable, nullptr, "the lock " + lock_path.string() + " cannot be opened: " + system_error_text(errno) };
        if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            Acquired acquired { Outcome::Primary, nullptr, {} };
            int listen_fd = listen_on(socket_path);
            // Without a socket the lock still keeps every later launch from becoming a second instance;
            // they end instead of handing over.
            if (listen_fd < 0) {
                acquired.error = "the socket " + socket_path.string() + " cannot be opened: " + system_error_text(-listen_fd);
                listen_fd = -1;
            }
            acquired.guard = std::make_unique<SingleInstance>(Key {}, lock_fd, listen_fd, socket_path, std::move(handler));
            return acquired;
        }
        auto lock_error = errno;
        close_fd(lock_fd);
        if (lock_error != EWOULDBLOCK && lock_error != EINTR)
            return { Outcome::Unavailable, nullptr, "the lock " + lock_path.string() + " cannot be taken: " + system_error_text(lock_error) };

        // Someone holds the lock: the running instance, or one that is still starting or ending. Whatever
        // happens from here, this launch does not become a second instance.
        switch (deliver(socket_path, message, deadline)) {
        case Delivery::Delivered:
            return { Outcome::HandedOver, nullptr, {} };
        case Delivery::Refused:
            return { Outcome::Refused, nullptr, "the running instance did not take this launch over " + socket_path.string() };
        case Delivery::NobodyListening:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return { Outcome::Refused, nullptr, "an instance holds " + lock_path.string() + " but does not answer on " + socket_path.string() };
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

SingleInstance::SingleInstance(Key, int lock_fd, int listen_fd, std::filesystem::path socket_path, Handler handler)
    : m_lock_fd(lock_fd)
    , m_socket_path(std::move(socket_path))
    , m_owner_thread(std::this_thread::get_id())
{
    if (listen_fd >= 0)
        m_server = std::make_unique<Server>(listen_fd, std::move(handler));
}

SingleInstance::~SingleInstance()
{
    // The main loop's sources may only be taken apart on its own thread. Elsewhere (a restart about to
    // replace the process) they are left to the end of the process; their descriptors close on exec.
    bool listening = m_server != nullptr;
    if (std::this_thread::get_id() != m_owner_thread)
        (void)m_server.release();
    m_server.reset();
    // The socket goes before the lock, so no newcomer can take the lock and find our old socket.
    if (listening)
        unlink(m_socket_path.c_str());
    close_fd(m_lock_fd);
}

}
