#pragma once

#include <mutex>
#include <string>

#include <gio/gio.h>

#include "base/result.h"
#include "platform/services.h"

namespace platform::os {

// A lasting hold on the session bus. The bus object GLib hands out is shared and closes when its last
// holder lets go, dropping whatever was still queued for sending; holding it here keeps our messages
// alive until they are written. Connected on first use; safe from any thread.
class SessionBus {
public:
    SessionBus() = default;
    SessionBus(SessionBus const&) = delete;
    SessionBus& operator=(SessionBus const&) = delete;
    ~SessionBus();

    // A new reference to the connection (the caller unrefs it), or the reason there is none.
    [[nodiscard]] base::Result<GDBusConnection*, std::string> connection();

private:
    std::mutex m_mutex;
    GDBusConnection* m_connection { nullptr };
};

// Desktop notifications through the notification server on the session bus.
class DbusNotifications final : public Notifications {
public:
    // The application name the server shows, and the desktop-file id (without ".desktop") that lets
    // the desktop attribute the notification to our launcher entry.
    DbusNotifications(std::string app_name, std::string desktop_entry);

    // Sends the notification without waiting for the server; false when there is no session bus.
    // Safe from any thread.
    bool show(std::string const& title, std::string const& body) override;

private:
    std::string m_app_name;
    std::string m_desktop_entry;
    SessionBus m_bus;
};

}
