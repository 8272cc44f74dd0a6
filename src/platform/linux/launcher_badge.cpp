/*
 * Sends the launcher-entry Update signal on the session bus: the constructor works out the
 * application URI and an object path from the desktop id once, and set_count packs the count and
 * its visibility into the signal's properties.
 */
#include "platform/linux/launcher_badge.h"

#include <gio/gio.h>

#include "base/ascii.h"
#include "platform/glib/gobject_ptr.h"

namespace platform::os {

using glib::GErrorPtr;

namespace {

constexpr char const* LAUNCHER_ENTRY_INTERFACE = "com.canonical.Unity.LauncherEntry";

// "chat.tenru.app" becomes "/chat/tenru/app/launcher"; anything a D-Bus path may not hold becomes "_".
std::string object_path_for(std::string const& desktop_id)
{
    std::string path = "/";
    for (char c : desktop_id) {
        bool allowed = base::is_ascii_alphanumeric(c) || c == '_';
        // A dot or slash right after another separator becomes "_", since a path may not hold an
        // empty element: "a..b" gives "/a/_b".
        if (c == '.' || c == '/')
            path += path.back() == '/' ? '_' : '/';
        else
            path += allowed ? c : '_';
    }
    // An empty id leaves just "/", which gives "/launcher".
    if (path.back() != '/')
        path += '/';
    return path + "launcher";
}

}

LauncherBadge::LauncherBadge(std::shared_ptr<SessionBus> bus, std::string const& desktop_id)
    : m_bus(std::move(bus))
    , m_app_uri("application://" + desktop_id + ".desktop")
    , m_object_path(object_path_for(desktop_id))
{
}

base::Status<std::string> LauncherBadge::set_count(std::optional<std::int64_t> count)
{
    auto connection = TRY(m_bus->connection());
    auto* bus = connection.get();
    GErrorPtr error;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // No count sends zero with count-visible false, which hides the badge.
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    // A null destination broadcasts the signal, so every listening dock receives it.
    bool sent = g_dbus_connection_emit_signal(bus, nullptr, m_object_path.c_str(), LAUNCHER_ENTRY_INTERFACE, "Update",
        g_variant_new("(sa{sv})", m_app_uri.c_str(), &properties), error.out());
    if (!sent)
        return base::err(std::string(error ? error->message : "the badge signal could not be sent"));
    return base::Empty {};
}

}
