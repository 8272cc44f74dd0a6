/*
 * Runs queued tasks on detached threads that share one Queue with the pool through a shared
 * pointer. spawn queues a task and starts an extra thread when queued tasks outnumber idle
 * threads, and the destructor only raises stopping and wakes every thread.
 */
#include "platform/linux/worker_pool.h"

#include <thread>

namespace platform::os {

WorkerPool::WorkerPool(std::size_t resident_threads)
{
    // The lock is held while the resident threads start, so each blocks on it until the
    // constructor returns; threads is raised before each start, so it never lags a live thread.
    std::lock_guard lock(m_queue->mutex);
    for (std::size_t i = 0; i < resident_threads; ++i) {
        ++m_queue->threads;
        std::thread(work, m_queue, Resident::Yes).detach();
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_all();
}

void WorkerPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->tasks.push_back(std::move(task));
        // Each idle thread takes one queued task; a task left over gets a thread of its own.
        if (m_queue->tasks.size() > m_queue->idle && m_queue->threads < MAX_THREADS) {
            ++m_queue->threads;
            std::thread(work, m_queue, Resident::No).detach();
        }
    }
    m_queue->wake.notify_one();
}

void WorkerPool::work(std::shared_ptr<Queue> queue, Resident resident)
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue->mutex);
            ++queue->idle;
            auto ready = [&] { return queue->stopping || !queue->tasks.empty(); };
            bool woken = true;
            if (resident == Resident::Yes)
                queue->wake.wait(lock, ready);
            else
                woken = queue->wake.wait_for(lock, IDLE_EXTRA_THREAD_LIFETIME, ready);
            --queue->idle;
            // A stop ends every woken thread even while tasks are still queued; an extra thread
            // ends once its wait timed out with nothing queued.
            if (queue->stopping || !woken) {
                --queue->threads;
                return;
            }
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        // Runs outside the lock, so a blocking task holds only its own thread.
        task();
    }
}

}
