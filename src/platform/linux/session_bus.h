#pragma once

#include <mutex>
#include <string>

#include <gio/gio.h>

#include "base/result.h"
#include "platform/glib/gobject_ptr.h"

namespace platform::os {

using glib::GObjectPtr;

// The program's one hold on the session bus, shared by every service that talks over it. The bus
// object GLib hands out is shared and closes when its last holder lets go, dropping whatever was
// still queued for sending; holding it here keeps our messages alive until they are written.
// Connected on first use, and again after the bus went away; safe from any thread.
class SessionBus {
public:
    SessionBus() = default;
    SessionBus(SessionBus const&) = delete;
    SessionBus& operator=(SessionBus const&) = delete;
    ~SessionBus();

    // A reference of the caller's own to the connection, or the reason there is none.
    [[nodiscard]] base::Result<GObjectPtr<GDBusConnection>, std::string> connection();

private:
    std::mutex m_mutex;
    GObjectPtr<GDBusConnection> m_connection;
};

}
