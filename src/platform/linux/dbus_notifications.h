#pragma once

#include <memory>
#include <string>

#include "platform/linux/session_bus.h"
#include "platform/services.h"

namespace platform::os {

// Desktop notifications through the notification server on the session bus.
class DbusNotifications final : public Notifications {
public:
    // The application name the server shows, and the desktop-file id (without ".desktop") that lets
    // the desktop attribute the notification to our launcher entry.
    DbusNotifications(std::shared_ptr<SessionBus>, std::string app_name, std::string desktop_entry);

    // Sends the notification without waiting for the server; false when there is no session bus.
    // Safe from any thread.
    bool show(std::string const& title, std::string const& body) override;

private:
    std::shared_ptr<SessionBus> m_bus;
    std::string m_app_name;
    std::string m_desktop_entry;
};

}
