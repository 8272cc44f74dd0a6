#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/glib/gobject_ptr.h"
#include "platform/linux/session_bus.h"
#include "platform/services.h"

namespace platform::os {

// The notifications we have on screen, each named by the server that shows it (its unique bus name)
// and the id that server gave it. Ids are the server's own, so another program's notification can
// carry the same number, and only the server that gave an id speaks for it. Safe from any thread.
class ShownNotifications {
public:
    // The oldest are forgotten beyond this many: a server need not say when it closes one.
    static constexpr std::size_t LIMIT = 256;

    void add(std::string server, std::uint32_t id);
    void forget(std::string_view server, std::uint32_t id);
    [[nodiscard]] bool contains(std::string_view server, std::uint32_t id) const;

private:
    struct Shown {
        std::string server;
        std::uint32_t id { 0 };
    };
    mutable std::mutex m_mutex;
    std::deque<Shown> m_shown;
};

// Desktop notifications through the notification server on the session bus. Each one offers the
// default action; a click on one of ours (the server's ActionInvoked with "default") is handed to the
// click handler, on the main loop.
class DbusNotifications final : public Notifications {
public:
    using ClickHandler = std::function<void()>;

    // The application name the server shows, and the desktop-file id (without ".desktop") that lets
    // the desktop attribute the notification to our launcher entry.
    DbusNotifications(std::shared_ptr<SessionBus>, std::string app_name, std::string desktop_entry, ClickHandler);
    ~DbusNotifications() override;

    // Sends the notification without waiting for the server; false when there is no session bus.
    // Called on the main loop, whose context then delivers the server's answers.
    bool show(std::string const& title, std::string const& body) override;

    // What the bus callbacks share with this object; they may outlive it.
    struct Shared {
        ShownNotifications shown;
        ClickHandler on_click;
    };

private:
    void listen(GDBusConnection*);
    void stop_listening();

    std::shared_ptr<SessionBus> m_bus;
    std::string m_app_name;
    std::string m_desktop_entry;
    std::shared_ptr<Shared> m_shared;
    // The connection our signal subscriptions live on; a new one after the bus came back gets its own.
    std::mutex m_listening_mutex;
    GObjectPtr<GDBusConnection> m_listening_on;
    unsigned m_action_subscription { 0 };
    unsigned m_closed_subscription { 0 };
};

}
