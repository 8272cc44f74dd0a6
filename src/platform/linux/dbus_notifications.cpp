#include "platform/linux/dbus_notifications.h"

#include <gio/gio.h>

namespace platform::os {

namespace {

constexpr char const* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr char const* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr char const* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
// The server's own default lifetime.
constexpr gint32 DEFAULT_EXPIRY = -1;

}

DbusNotifications::DbusNotifications(std::shared_ptr<SessionBus> bus, std::string app_name, std::string desktop_entry)
    : m_bus(std::move(bus))
    , m_app_name(std::move(app_name))
    , m_desktop_entry(std::move(desktop_entry))
{
}

bool DbusNotifications::show(std::string const& title, std::string const& body)
{
    // D-Bus strings must be UTF-8; a title that is not cannot be sent and would abort the variant.
    if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr)
        || !g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr))
        return false;
    auto connection = m_bus->connection();
    if (!connection)
        return false;
    auto* bus = connection->get();

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_desktop_entry.c_str()));
    auto* parameters = g_variant_new("(susss@asa{sv}i)", m_app_name.c_str(), 0u, m_desktop_entry.c_str(), title.c_str(),
        body.c_str(), g_variant_new_strv(nullptr, 0), &hints, DEFAULT_EXPIRY);
    // Without a callback the call goes out as one that expects no reply: nothing waits, from any thread.
    g_dbus_connection_call(bus, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify", parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    return !g_dbus_connection_is_closed(bus);
}

}
