#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::os {

// One running instance per user and bundle identifier, failing closed: a launch that finds another
// instance alive never becomes a second one.
//
// The first instance holds an exclusive lock on "<id>.lock" and listens on the Unix socket
// "<id>.sock", both in a private folder: the user's runtime folder ($XDG_RUNTIME_DIR) when it is
// private, else a private folder of ours in the temporary folder, else one in the user's cache folder
// (when someone else holds the name in the temporary folder). The kernel drops the lock when its holder
// dies, so a socket left behind by a crashed instance never blocks a new start: whoever holds the lock
// replaces it. A later launch finds the lock taken, sends its arguments and working folder over the
// socket, waits for the receipt and then ends.
//
// The running instance serves launches on the main loop (the default GLib main context): every
// connection has its own deadline, so a client that stays silent or trickles bytes holds up no other.
class SingleInstance {
public:
    // Called on the main loop's thread.
    using Handler = std::function<void(std::vector<std::string> arguments, std::string working_directory)>;

    enum class Outcome {
        Primary,     // this process is the running instance; the guard serves launches
        HandedOver,  // another instance took our arguments; this process should end with status 0
        Refused,     // another instance holds the lock but did not take the launch; this process must end
        Unavailable, // no private folder or lock could be had; run on without a guard
    };

    struct Acquired {
        Outcome outcome { Outcome::Unavailable };
        std::unique_ptr<SingleInstance> guard; // set for Primary only
        std::string error;                     // what went wrong, for Refused and Unavailable, and for a
                                               // Primary whose socket could not be opened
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
    SingleInstance(Key, int lock_fd, int listen_fd, std::filesystem::path socket_path, Handler);
    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;
    // Stops serving and removes the socket. From another thread than the main loop's (a restart that
    // is about to replace the process), only the socket and the lock are given up.
    ~SingleInstance();

    struct Server;

private:
    int m_lock_fd { -1 };
    std::filesystem::path m_socket_path;
    std::thread::id m_owner_thread;
    std::unique_ptr<Server> m_server;
};

// The wire form of one hand-over, shared by both ends. Exposed for tests of its bounds.
[[nodiscard]] std::string encode_handover(std::vector<std::string> const& arguments, std::string const& working_directory);
struct Handover {
    std::vector<std::string> arguments;
    std::string working_directory;
};
[[nodiscard]] std::optional<Handover> decode_handover(std::string_view bytes);

// The rule the folder choice follows, given the environment's values (absent when unset): the runtime
// folder when it is absolute and private, else the first candidate that is (or, made by us now,
// becomes) a private folder. Exposed for tests; runtime_folder() applies it to the real environment.
struct RuntimeFolderPlaces {
    std::optional<std::string> runtime_dir; // $XDG_RUNTIME_DIR
    std::optional<std::string> tmp_dir;     // $TMPDIR
    std::optional<std::string> cache_home;  // $XDG_CACHE_HOME
    std::optional<std::string> home;        // $HOME
};
[[nodiscard]] std::optional<std::filesystem::path> choose_runtime_folder(std::string const& bundle_id, RuntimeFolderPlaces const&);

}
