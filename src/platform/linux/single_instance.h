#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::os {

// One running instance per user and bundle identifier.
//
// The first instance holds an exclusive lock on "<id>.lock" and listens on the Unix socket
// "<id>.sock", both in the user's runtime folder ($XDG_RUNTIME_DIR, or a private folder of ours in
// the temporary folder when that is missing or not private). The kernel drops the lock when its
// holder dies, so a socket left behind by a crashed instance never blocks a new start: whoever
// holds the lock replaces it. A later launch finds the lock taken, sends its arguments and working
// folder over the socket, waits for the receipt and then ends.
class SingleInstance {
public:
    // Called on the listener thread, never on the main thread.
    using Handler = std::function<void(std::vector<std::string> arguments, std::string working_directory)>;

    enum class Outcome {
        Primary,    // this process is the running instance; the guard is listening
        HandedOver, // another instance took our arguments; this process should end with status 0
        Unavailable // no private folder or socket could be had; run on without a guard
    };

    struct Acquired {
        Outcome outcome { Outcome::Unavailable };
        std::unique_ptr<SingleInstance> guard; // set for Primary only
    };

    [[nodiscard]] static Acquired acquire(std::string const& bundle_id, std::vector<std::string> const& arguments,
        std::string const& working_directory, Handler);

    // The folder that holds the lock and the socket; absent when no private folder can be had.
    [[nodiscard]] static std::optional<std::filesystem::path> runtime_folder(std::string const& bundle_id);

    // Only acquire() can make the key, so only it builds a guard.
    class Key {
        friend class SingleInstance;
        Key() = default;
    };
    SingleInstance(Key, int lock_fd, int listen_fd, int wake_read_fd, int wake_write_fd, std::filesystem::path socket_path, Handler);
    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;
    // Stops the listener and removes the socket.
    ~SingleInstance();

private:
    void listen_loop();
    void serve_one(int connection_fd);

    int m_lock_fd { -1 };
    int m_listen_fd { -1 };
    int m_wake_read_fd { -1 };
    int m_wake_write_fd { -1 };
    std::filesystem::path m_socket_path;
    Handler m_handler;
    std::thread m_thread;
};

// The wire form of one hand-over, shared by both ends. Exposed for tests of its bounds.
[[nodiscard]] std::string encode_handover(std::vector<std::string> const& arguments, std::string const& working_directory);
struct Handover {
    std::vector<std::string> arguments;
    std::string working_directory;
};
[[nodiscard]] std::optional<Handover> decode_handover(std::string_view bytes);

}
