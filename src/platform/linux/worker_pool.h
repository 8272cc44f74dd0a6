#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::os {

// Threads for tasks that may block (update checks and installs). A few wait for
// work for the whole run; when a task finds every thread busy it gets a thread of its own, so a task that
// must answer at once never queues behind slow ones. Such extra threads end once they have been idle a
// while. The threads share the queue with the pool, so they may outlive it: a task that never returns (an
// install that restarts the program) holds only its own thread and never the end of the process.
class WorkerPool {
public:
    static constexpr std::size_t MAX_THREADS = 64;
    static constexpr auto IDLE_EXTRA_THREAD_LIFETIME = std::chrono::seconds(30);

    explicit WorkerPool(std::size_t resident_threads);
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;
    ~WorkerPool();

    void spawn(std::function<void()> task);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        std::size_t threads { 0 };
        std::size_t idle { 0 };
        bool stopping { false };
    };
    enum class Resident {
        No,
        Yes,
    };
    static void work(std::shared_ptr<Queue>, Resident);

    std::shared_ptr<Queue> m_queue { std::make_shared<Queue>() };
};

}
