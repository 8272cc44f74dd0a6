#pragma once

#include <utility>

#include <glib-object.h>

namespace platform::os {

// Owns one GObject reference; move-only so a reference is never dropped twice.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller already owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr pointer;
        pointer.m_object = object;
        return pointer;
    }
    // Takes a new reference of its own.
    static GObjectPtr ref(T* object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (auto* object = std::exchange(m_object, nullptr))
            g_object_unref(object);
    }

    [[nodiscard]] T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

// Owns a GLib-allocated string.
class GCharPtr {
public:
    GCharPtr() = default;
    explicit GCharPtr(gchar* text)
        : m_text(text)
    {
    }
    GCharPtr(GCharPtr&& other) noexcept
        : m_text(std::exchange(other.m_text, nullptr))
    {
    }
    GCharPtr& operator=(GCharPtr&& other) noexcept
    {
        if (this != &other) {
            g_free(m_text);
            m_text = std::exchange(other.m_text, nullptr);
        }
        return *this;
    }
    GCharPtr(GCharPtr const&) = delete;
    GCharPtr& operator=(GCharPtr const&) = delete;
    ~GCharPtr() { g_free(m_text); }

    [[nodiscard]] gchar* get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }

private:
    gchar* m_text { nullptr };
};

// Owns one boxed GLib value (an error, bytes, a variant, a buffer) that is released by its own function.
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

using GErrorPtr = GLibPtr<GError, g_error_free>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;

}
