#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace base {

// One value with its own lock. Access copies in or out, so no reference escapes the lock.
template<typename T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value)
        : m_value(std::move(value))
    {
    }
    Locked(Locked const&) = delete;
    Locked& operator=(Locked const&) = delete;

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Moves the value out and leaves a default one behind.
    T take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, T {});
    }

    template<typename Callback>
    decltype(auto) with_lock(Callback&& callback)
    {
        std::lock_guard lock(m_mutex);
        return callback(m_value);
    }

    template<typename Callback>
    decltype(auto) with_lock(Callback&& callback) const
    {
        std::lock_guard lock(m_mutex);
        return callback(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

}
