#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/runtime_folder.h"

namespace platform::os {

// The socket the running instance listens on, in its private folder.
constexpr char HANDOVER_SOCKET_NAME[] = "handover.sock";

// One running instance per user and bundle identifier, failing closed: a launch that finds another
// instance alive never becomes a second one, and one that cannot tell never starts at all.
//
// The first instance holds an exclusive lock on its private folder (see runtime_folder.h) and listens on
// the Unix socket HANDOVER_SOCKET_NAME in it. The lock is taken on the folder itself, not on a file in it,
// so nothing that stands in the folder can take the lock away; and the kernel drops the lock when its
// holder dies, so a socket left behind by a crashed instance never blocks a new start: whoever holds the
// lock replaces it. A later launch finds the lock taken, sends its arguments and working folder over the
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
        Unavailable, // no private folder or lock could be had; this process must end, as it cannot tell
                     // whether another instance runs
    };

    struct Acquired {
        Outcome outcome { Outcome::Unavailable };
        std::unique_ptr<SingleInstance> guard; // set for Primary only
        std::string error;                     // what went wrong, for Refused and Unavailable, and for a
                                               // Primary whose socket could not be opened
    };

    [[nodiscard]] static Acquired acquire(std::string const& bundle_id, std::vector<std::string> const& arguments,
        std::string const& working_directory, Handler);

    // Only acquire() can make the key, so only it builds a guard.
    class Key {
        friend class SingleInstance;
        Key() = default;
    };
    SingleInstance(Key, RuntimeFolder locked_folder, FileDescriptor listening, Handler);
    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;
    // Stops serving and removes the socket. From another thread than the main loop's (a restart that
    // is about to replace the process), only the socket and the lock are given up.
    ~SingleInstance();

    struct Server;

private:
    RuntimeFolder m_folder;
    std::thread::id m_owner_thread;
    std::unique_ptr<Server> m_server;
};

}
