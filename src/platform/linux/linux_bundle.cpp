/*
 * Decides at construction whether the program runs from an installed bundle, and answers
 * notification-permission requests by asking the notification server for its capabilities. Each
 * request lives in one heap PendingRequest: request_notification_authorization hands it to
 * ask_server on the main loop, which passes it on to on_capabilities or answer_without_bus;
 * whichever of those two runs takes ownership back, calls the handler once and frees it.
 */
#include "platform/linux/linux_bundle.h"

#include <gio/gio.h>
#include <memory>
#include <system_error>

#include "platform/glib/gobject_ptr.h"

namespace platform::os {

using glib::GErrorPtr;
using glib::GVariantPtr;

namespace {

struct PendingRequest {
    NotificationAuthorizationHandler handler { nullptr };
    std::shared_ptr<SessionBus> bus;
    // The reason handed to the handler when no call to the server is made.
    std::optional<std::string> error;
};

gboolean answer_without_bus(gpointer data)
{
    std::unique_ptr<PendingRequest> request(static_cast<PendingRequest*>(data));
    request->handler(false, request->error);
    return G_SOURCE_REMOVE;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRequest> request(static_cast<PendingRequest*>(data));
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // Any reply of the expected type counts as granted; the capabilities themselves are not read.
    if (reply) {
        request->handler(true, std::nullopt);
        return;
    }
    request->handler(false, std::string(error ? error->message : "the notification server did not answer"));
}

gboolean ask_server(gpointer data)
{
    auto* request = static_cast<PendingRequest*>(data);
    auto answer_later = [request](std::string error) {
        request->error = std::move(error);
        // The answer always comes from a later turn of the loop, with or without a bus.
        g_idle_add(answer_without_bus, request);
        return G_SOURCE_REMOVE;
    };
    if (!request->bus)
        return answer_later("no session bus");
    auto connection = request->bus->connection();
    if (!connection)
        return answer_later(connection.release_error());
    g_dbus_connection_call(connection->get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, on_capabilities, request);
    return G_SOURCE_REMOVE;
}

}

bool is_installed_bundle(std::filesystem::path const& executable, std::string const& bundle_id)
{
    std::error_code error;
    // Links are resolved, so a link placed in some bin folder is judged by where its target lies;
    // a file that does not exist fails here.
    auto resolved = std::filesystem::canonical(executable, error);
    if (error)
        return false;
    auto folder = resolved.parent_path();
    if (folder.filename() != "bin")
        return false;
    // For /usr/bin/app this is /usr/share/applications/<bundle id>.desktop.
    auto desktop_file = folder.parent_path() / "share" / "applications" / (bundle_id + ".desktop");
    return std::filesystem::is_regular_file(desktop_file, error);
}

LinuxBundle::LinuxBundle(std::string bundle_id, std::shared_ptr<SessionBus> bus, std::filesystem::path const& executable)
    : m_bundle_id(std::move(bundle_id))
    , m_bus(std::move(bus))
    , m_installed(is_installed_bundle(executable, m_bundle_id))
{
}

std::optional<std::string> LinuxBundle::main_bundle_identifier() const
{
    if (!m_installed)
        return std::nullopt;
    return m_bundle_id;
}

void LinuxBundle::request_notification_authorization(unsigned, NotificationAuthorizationHandler handler)
{
    if (!handler)
        return;
    auto request = std::make_unique<PendingRequest>();
    request->handler = handler;
    // This shared reference keeps the session bus alive until the answer has come.
    request->bus = m_bus;
    // The call is made, and answered, on the main loop whichever thread asks.
    g_idle_add(ask_server, request.release());
}

}
