#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/verify.h"

namespace base {

template<typename E>
struct Err {
    E error;
};

template<typename E>
Err<std::decay_t<E>> err(E&& error) { return { std::forward<E>(error) }; }

// A value or the reason there is none. Our code does not throw; fallible calls return this.
template<typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    template<typename F>
    Result(Err<F> error)
        : m_storage(std::in_place_index<1>, E(std::move(error.error)))
    {
    }

    bool is_ok() const { return m_storage.index() == 0; }
    bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    T& value() &
    {
        VERIFY(is_ok());
        return std::get<0>(m_storage);
    }
    T const& value() const&
    {
        VERIFY(is_ok());
        return std::get<0>(m_storage);
    }
    T&& value() &&
    {
        VERIFY(is_ok());
        return std::get<0>(std::move(m_storage));
    }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    // Moves the value out; for TRY, whose result must not refer into a Result that is about to end.
    T release_value()
    {
        VERIFY(is_ok());
        return std::get<0>(std::move(m_storage));
    }

    E const& error() const
    {
        VERIFY(is_error());
        return std::get<1>(m_storage);
    }
    E&& release_error()
    {
        VERIFY(is_error());
        return std::get<1>(std::move(m_storage));
    }

private:
    std::variant<T, E> m_storage;
};

struct Empty { };

// Result of an operation that yields nothing on success.
template<typename E>
using Status = Result<Empty, E>;

}

// Hands a failure up unchanged and otherwise yields the value, so a chain of fallible steps reads as
// straight code:
//
//     auto settings = TRY(read_updater_settings(entry));
//
// The enclosing function returns a Result (or Status) whose error type can be made from the failure's.
// A macro because only a macro can return from its caller. The statement expression, a GCC and Clang
// extension, gives the value back where a function call would stand; both compilers the program is built
// with understand it, and nothing else does the job without a second statement at every call.
#define TRY(expression)                                                 \
    ({                                                                  \
        auto _try_result = (expression);                                \
        if (_try_result.is_error())                                     \
            return ::base::err(_try_result.release_error());            \
        _try_result.release_value();                                    \
    })
