#include "platform/linux/session_bus.h"

namespace platform::os {

using glib::GErrorPtr;

SessionBus::~SessionBus()
{
    // What is still queued goes out before we let go; a bus that is gone has nothing to flush.
    if (m_connection)
        g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
}

base::Result<GObjectPtr<GDBusConnection>, std::string> SessionBus::connection()
{
    std::lock_guard lock(m_mutex);
    if (m_connection && g_dbus_connection_is_closed(m_connection.get()))
        m_connection.reset();
    if (!m_connection) {
        GErrorPtr error;
        m_connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!m_connection)
            return base::err(std::string(error ? error->message : "no session bus"));
    }
    return GObjectPtr<GDBusConnection>::ref(m_connection.get());
}

}
