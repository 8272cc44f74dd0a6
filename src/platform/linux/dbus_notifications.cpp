#include "platform/linux/dbus_notifications.h"

#include <algorithm>

#include <gio/gio.h>

namespace platform::os {

using glib::GErrorPtr;

namespace {

constexpr char const* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr char const* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr char const* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
// The server's own default lifetime.
constexpr gint32 DEFAULT_EXPIRY = -1;
// The action of a click on the notification itself; servers draw no button for it, and those that
// list actions show its label.
constexpr char const* DEFAULT_ACTION = "default";
constexpr char const* DEFAULT_ACTION_LABEL = "열기";

using Shared = DbusNotifications::Shared;

// The bus callbacks each hold a share of what they work on, released when they are unsubscribed or
// have run.
gpointer share(std::shared_ptr<Shared> const& shared) { return new std::shared_ptr<Shared>(shared); }
Shared& shared_of(gpointer data) { return **static_cast<std::shared_ptr<Shared>*>(data); }
void release_share(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<Shared>> shared(static_cast<std::shared_ptr<Shared>*>(data));
    GErrorPtr error;
    auto reply = GObjectPtr<GDBusMessage>::adopt(
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!reply || g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return;
    // The bus itself writes the sender of every message: the server that answered, by its unique
    // name, is the one that may later report a click on this id.
    char const* server = g_dbus_message_get_sender(reply.get());
    auto* body = g_dbus_message_get_body(reply.get());
    if (!server || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
        return;
    guint32 id = 0;
    g_variant_get(body, "(u)", &id);
    (*shared)->shown.add(server, id);
}

void on_action_invoked(GDBusConnection*, gchar const* sender, gchar const*, gchar const*, gchar const*,
    GVariant* parameters, gpointer data)
{
    auto& shared = shared_of(data);
    if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    gchar const* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // Servers may tell every program of every click; only ours, from the server that showed it, count.
    if (std::string_view(action) != DEFAULT_ACTION || !shared.shown.contains(sender, id))
        return;
    if (shared.on_click)
        shared.on_click();
}

void on_notification_closed(GDBusConnection*, gchar const* sender, gchar const*, gchar const*, gchar const*,
    GVariant* parameters, gpointer data)
{
    if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
        return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    shared_of(data).shown.forget(sender, id);
}

}

void ShownNotifications::add(std::string server, std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back(Shown { std::move(server), id });
    while (m_shown.size() > LIMIT)
        m_shown.pop_front();
}

void ShownNotifications::forget(std::string_view server, std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_shown, [&](Shown const& shown) { return shown.id == id && shown.server == server; });
}

bool ShownNotifications::contains(std::string_view server, std::uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_shown.begin(), m_shown.end(), [&](Shown const& shown) { return shown.id == id && shown.server == server; });
}

DbusNotifications::DbusNotifications(std::shared_ptr<SessionBus> bus, std::string app_name, std::string desktop_entry,
    ClickHandler on_click)
    : m_bus(std::move(bus))
    , m_app_name(std::move(app_name))
    , m_desktop_entry(std::move(desktop_entry))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->on_click = std::move(on_click);
}

DbusNotifications::~DbusNotifications()
{
    std::lock_guard lock(m_listening_mutex);
    stop_listening();
}

void DbusNotifications::stop_listening()
{
    if (!m_listening_on)
        return;
    g_dbus_connection_signal_unsubscribe(m_listening_on.get(), m_action_subscription);
    g_dbus_connection_signal_unsubscribe(m_listening_on.get(), m_closed_subscription);
    m_listening_on.reset();
}

void DbusNotifications::listen(GDBusConnection* bus)
{
    std::lock_guard lock(m_listening_mutex);
    // The connection is held while we listen on it, so a new one never has the old one's address.
    if (m_listening_on.get() == bus)
        return;
    stop_listening();
    m_listening_on = GObjectPtr<GDBusConnection>::ref(bus);
    // From any sender: whether a report is one of ours is told by the sender and id together.
    m_action_subscription = g_dbus_connection_signal_subscribe(bus, nullptr, NOTIFICATIONS_INTERFACE, "ActionInvoked",
        NOTIFICATIONS_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, share(m_shared), release_share);
    m_closed_subscription = g_dbus_connection_signal_subscribe(bus, nullptr, NOTIFICATIONS_INTERFACE, "NotificationClosed",
        NOTIFICATIONS_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, share(m_shared), release_share);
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
    // Before the notification goes out, so that no click on it can come too early to be heard.
    listen(bus);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_desktop_entry.c_str()));
    char const* actions[] = { DEFAULT_ACTION, DEFAULT_ACTION_LABEL };
    auto* parameters = g_variant_new("(susss@asa{sv}i)", m_app_name.c_str(), 0u, m_desktop_entry.c_str(), title.c_str(),
        body.c_str(), g_variant_new_strv(actions, 2), &hints, DEFAULT_EXPIRY);
    auto message = GObjectPtr<GDBusMessage>::adopt(
        g_dbus_message_new_method_call(NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify"));
    g_dbus_message_set_body(message.get(), parameters);
    // The answer, the notification's id, comes later on this thread's main loop; nothing waits for it.
    g_dbus_connection_send_message_with_reply(bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr,
        on_notify_reply, share(m_shared));
    return !g_dbus_connection_is_closed(bus);
}

}
