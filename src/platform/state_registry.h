#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "base/verify.h"

namespace platform {

// Shared state keyed by type. Each type is registered at most once and lives until the process ends.
class StateRegistry {
public:
    // Registers a value. A second registration of the same type is a programming error.
    template<typename T>
    void manage(std::shared_ptr<T> value)
    {
        {
            std::lock_guard lock(m_mutex);
            auto [it, inserted] = m_states.emplace(std::type_index(typeid(T)), std::move(value));
            VERIFY(inserted);
        }
        if (m_observer)
            m_observer(std::type_index(typeid(T)));
    }

    // Registers the value only when the type is not registered yet; returns whether it was.
    template<typename T>
    bool manage_if_missing(std::shared_ptr<T> value)
    {
        {
            std::lock_guard lock(m_mutex);
            auto [it, inserted] = m_states.emplace(std::type_index(typeid(T)), std::move(value));
            if (!inserted)
                return false;
        }
        if (m_observer)
            m_observer(std::type_index(typeid(T)));
        return true;
    }

    // Looks a registered state up. An unregistered type is a programming error.
    template<typename T>
    T& state() const
    {
        auto* value = try_state<T>();
        VERIFY(value != nullptr);
        return *value;
    }

    // For the places that skip their step when a state is missing.
    template<typename T>
    T* try_state() const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end())
            return nullptr;
        return static_cast<T*>(it->second.get());
    }

    template<typename T>
    bool is_managed() const { return try_state<T>() != nullptr; }

    // Lets a test platform record the order of registrations.
    void set_observer(std::function<void(std::type_index)> observer) { m_observer = std::move(observer); }

private:
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
    std::function<void(std::type_index)> m_observer;
};

}
