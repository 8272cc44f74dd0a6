#pragma once

#include <utility>

#include <glib-object.h>

namespace platform::glib {

// Owns one GLib value (an object reference, a string, an error, bytes, a variant, a buffer) that is
// released by its own function; move-only so a value is never released twice.
template<typename T, auto Release>
class GLibPtr {
public:
    GLibPtr() = default;
    explicit GLibPtr(T* value)
        : m_value(value)
    {
    }
    GLibPtr(GLibPtr&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }
    GLibPtr& operator=(GLibPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_value = std::exchange(other.m_value, nullptr);
        }
        return *this;
    }
    GLibPtr(GLibPtr const&) = delete;
    GLibPtr& operator=(GLibPtr const&) = delete;
    ~GLibPtr() { reset(); }

    void reset()
    {
        if (auto* value = std::exchange(m_value, nullptr))
            Release(value);
    }
    // For a function that fills in a value through its last argument (the GError** convention).
    [[nodiscard]] T** out()
    {
        reset();
        return &m_value;
    }

    [[nodiscard]] T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    T* m_value { nullptr };
};

// Owns one GObject reference.
template<typename T>
class GObjectPtr : public GLibPtr<T, g_object_unref> {
public:
    using GLibPtr<T, g_object_unref>::GLibPtr;

    // Takes over a reference the caller already owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Takes a new reference of its own.
    static GObjectPtr ref(T* object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
};

using GCharPtr = GLibPtr<gchar, g_free>;
using GErrorPtr = GLibPtr<GError, g_error_free>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;

}
