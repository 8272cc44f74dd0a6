#include "platform/linux/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "platform/linux/handover_message.h"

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

// The address of the hand-over socket, through the folder's descriptor.
bool handover_address(sockaddr_un& address, RuntimeFolder const& folder)
{
    auto const text = folder.address_of(HANDOVER_SOCKET_NAME);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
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

enum class Delivery {
    Delivered,
    NobodyListening, // no socket yet, or one left by a dead instance: try again
    Refused,         // someone answered but did not take it, or is not us
};

Delivery deliver(RuntimeFolder const& folder, std::string const& message, std::chrono::steady_clock::time_point deadline)
{
    sockaddr_un address;
    if (!handover_address(address, folder))
        return Delivery::Refused;
    FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Delivery::Refused;
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Delivery::NobodyListening;
    if (!peer_is_same_user(fd.get()) || write_all(fd.get(), message, Descriptor::Socket) != 0 || shutdown(fd.get(), SHUT_WR) != 0)
        return Delivery::Refused;
    auto receipt = read_to_end(fd.get(), deadline, 64);
    if (receipt && *receipt == HANDOVER_RECEIPT)
        return Delivery::Delivered;
    // A listener that dies or drops us before it answers leaves an empty reply: the next round finds out.
    if (receipt && receipt->empty())
        return Delivery::NobodyListening;
    return Delivery::Refused;
}

// The listening socket, or the system's error number.
base::Result<FileDescriptor, int> listen_in(RuntimeFolder const& folder)
{
    sockaddr_un address;
    if (!handover_address(address, folder))
        return base::err(ENAMETOOLONG);
    FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return base::err(errno);
    // Whatever is there belongs to an instance that no longer holds the lock. A folder is taken away only
    // when it is empty; one with something in it is left as it is, and this instance runs without a socket.
    struct stat info { };
    if (fstatat(folder.fd(), HANDOVER_SOCKET_NAME, &info, AT_SYMLINK_NOFOLLOW) == 0)
        (void)unlinkat(folder.fd(), HANDOVER_SOCKET_NAME, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd.get(), LISTEN_BACKLOG) != 0)
        return base::err(errno);
    return fd;
}

}

// The listening socket and the connections it has accepted, all served from the default main context.
struct SingleInstance::Server {
    struct Client {
        Server* server { nullptr };
        FileDescriptor fd;
        std::string bytes;
        guint watch { 0 };
        guint deadline { 0 };
    };

    enum class Reading {
        More,
        Complete,
        Failed,
    };

    Server(FileDescriptor fd, Handler callback)
        : listening(std::move(fd))
        , handler(std::move(callback))
    {
        listen_watch = g_unix_fd_add(listening.get(), G_IO_IN, on_listen, this);
    }
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;
    ~Server()
    {
        if (listen_watch != 0)
            g_source_remove(listen_watch);
        while (!clients.empty())
            drop(clients.back().get());
    }

    void accept_waiting()
    {
        for (;;) {
            FileDescriptor fd(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd && errno == EINTR)
                continue;
            // Nothing more waiting, or no descriptor to be had now; the next wake-up tries again.
            if (!fd)
                return;
            // The folder is private already; the check keeps another user's process out even if it is not.
            if (!peer_is_same_user(fd.get()) || clients.size() >= MAX_CLIENTS)
                continue;
            auto client = std::make_unique<Client>();
            client->server = this;
            client->fd = std::move(fd);
            client->watch = g_unix_fd_add(client->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_client, client.get());
            client->deadline = g_timeout_add(CLIENT_DEADLINE_MS, on_deadline, client.get());
            clients.push_back(std::move(client));
        }
    }

    // Takes in what the client has sent so far, without waiting for more.
    static Reading read_available(Client& client)
    {
        char buffer[4096];
        for (;;) {
            auto got = recv(client.fd.get(), buffer, sizeof buffer, 0);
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
        (void)send(client.fd.get(), HANDOVER_RECEIPT.data(), HANDOVER_RECEIPT.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Forgets the client; a source that is being dispatched has set its own id to 0 and removes itself.
    void drop(Client* client)
    {
        if (client->watch != 0)
            g_source_remove(client->watch);
        if (client->deadline != 0)
            g_source_remove(client->deadline);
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

    FileDescriptor listening;
    guint listen_watch { 0 };
    Handler handler;
    std::vector<std::unique_ptr<Client>> clients;
};

SingleInstance::Acquired SingleInstance::acquire(std::string const& bundle_id, std::vector<std::string> const& arguments,
    std::string const& working_directory, Handler handler)
{
    // Without a private folder nobody can tell whether another instance runs; the launch must not start.
    auto folder = open_runtime_folder(bundle_id);
    if (!folder)
        return { Outcome::Unavailable, nullptr, folder.release_error() };
    auto const socket_path = folder->path() / HANDOVER_SOCKET_NAME;

    auto const message = encode_handover(arguments, working_directory);
    auto const deadline = std::chrono::steady_clock::now() + HANDOVER_PATIENCE;
    for (;;) {
        if (flock(folder->fd(), LOCK_EX | LOCK_NB) == 0) {
            Acquired acquired { Outcome::Primary, nullptr, {} };
            auto listening = listen_in(*folder);
            // Without a socket the lock still keeps every later launch from becoming a second instance;
            // they end instead of handing over.
            if (!listening)
                acquired.error = "the socket " + socket_path.string() + " cannot be opened: " + system_error_text(listening.error());
            acquired.guard = std::make_unique<SingleInstance>(Key {}, std::move(*folder),
                listening ? std::move(*listening) : FileDescriptor {}, std::move(handler));
            return acquired;
        }
        auto lock_error = errno;
        if (lock_error == EINTR)
            continue;
        if (lock_error != EWOULDBLOCK)
            return { Outcome::Unavailable, nullptr, "the folder " + folder->path().string() + " cannot be locked: " + system_error_text(lock_error) };

        // Someone holds the lock: the running instance, or one that is still starting or ending. Whatever
        // happens from here, this launch does not become a second instance.
        switch (deliver(*folder, message, deadline)) {
        case Delivery::Delivered:
            return { Outcome::HandedOver, nullptr, {} };
        case Delivery::Refused:
            return { Outcome::Refused, nullptr, "the running instance did not take this launch over " + socket_path.string() };
        case Delivery::NobodyListening:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return { Outcome::Refused, nullptr, "an instance holds " + folder->path().string() + " but does not answer on " + socket_path.string() };
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

SingleInstance::SingleInstance(Key, RuntimeFolder locked_folder, FileDescriptor listening, Handler handler)
    : m_folder(std::move(locked_folder))
    , m_owner_thread(std::this_thread::get_id())
{
    if (listening)
        m_server = std::make_unique<Server>(std::move(listening), std::move(handler));
}

SingleInstance::~SingleInstance()
{
    // The main loop's sources may only be taken apart on its own thread. Elsewhere (a restart about to
    // replace the process) they are left to the end of the process; their descriptors close on exec.
    bool listening = m_server != nullptr;
    if (std::this_thread::get_id() != m_owner_thread)
        (void)m_server.release();
    m_server.reset();
    // The socket goes before the lock (which goes with the folder's descriptor), so no newcomer can take
    // the lock and find our old socket.
    if (listening)
        (void)unlinkat(m_folder.fd(), HANDOVER_SOCKET_NAME, 0);
}

}
