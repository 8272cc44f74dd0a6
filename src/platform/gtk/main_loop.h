#pragma once

#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace platform::gtk {

// The thread that runs the GTK main loop, fixed when the application is built there.
class MainThread {
public:
    MainThread()
        : m_id(std::this_thread::get_id())
    {
    }

    [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == m_id; }

    // Queues a task on the main loop; it always runs later, also when posted from the main thread.
    static void post(std::function<void()> task);

    // Runs an action on the main thread: at once when already there, else posted without waiting.
    void run_action(std::function<void()> action) const
    {
        if (is_current()) {
            action();
            return;
        }
        post(std::move(action));
    }

    // Runs a query on the main thread and waits for its answer. On the main thread it runs at once,
    // so the main thread never waits for another thread.
    template<typename T>
    [[nodiscard]] T run_query(std::function<T()> query) const
    {
        if (is_current())
            return query();
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        post([promise, query = std::move(query)] { promise->set_value(query()); });
        return answer.get();
    }

private:
    std::thread::id m_id;
};

}
