#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::os {

// A few threads for tasks that may block (update checks, the second-launch callback). The threads
// share the queue with the pool, so they may outlive it: a task that never returns (an install that
// restarts the program) holds only its own thread and never the end of the process.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count);
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;
    ~WorkerPool();

    void spawn(std::function<void()> task);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping { false };
    };
    static void work(std::shared_ptr<Queue>);

    std::shared_ptr<Queue> m_queue { std::make_shared<Queue>() };
};

}
