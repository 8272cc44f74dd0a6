#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/linux/worker_pool.h"

namespace {

// Tasks that each wait until all of them run at once: they finish only when none queued behind the others.
struct Rendezvous {
    explicit Rendezvous(std::size_t count)
        : expected(count)
    {
    }
    void arrive_and_wait()
    {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return arrived >= expected || released; });
        ++finished;
        changed.notify_all();
    }
    bool wait_all_finished(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return finished == expected; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t expected;
    std::size_t arrived { 0 };
    std::size_t finished { 0 };
    bool released { false };
};

TEST(WorkerPool, a_task_that_finds_every_thread_busy_still_runs_at_once)
{
    constexpr std::size_t RESIDENT = 4;
    for (std::size_t count : { RESIDENT, RESIDENT + 1, 3 * RESIDENT }) {
        SCOPED_TRACE(count);
        auto rendezvous = std::make_shared<Rendezvous>(count);
        {
            platform::os::WorkerPool pool(RESIDENT);
            for (std::size_t i = 0; i < count; ++i)
                pool.spawn([rendezvous] { rendezvous->arrive_and_wait(); });
            // Generous: the tasks need nothing but each other. A pool that queued the extra tasks would never
            // get there.
            bool all = rendezvous->wait_all_finished(std::chrono::seconds(30));
            EXPECT_TRUE(all);
            if (!all)
                rendezvous->release();
        }
    }
}

}
