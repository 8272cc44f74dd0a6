#include "platform/linux/worker_pool.h"

#include <thread>

namespace platform::os {

WorkerPool::WorkerPool(std::size_t thread_count)
{
    for (std::size_t i = 0; i < thread_count; ++i)
        std::thread(work, m_queue).detach();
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
    }
    m_queue->wake.notify_one();
}

void WorkerPool::work(std::shared_ptr<Queue> queue)
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
            if (queue->stopping)
                return;
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        task();
    }
}

}
