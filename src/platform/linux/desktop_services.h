#pragma once

#include <memory>
#include <string>
#include <variant>

#include "base/result.h"
#include "platform/app.h"
#include "platform/linux/dbus_notifications.h"
#include "platform/linux/gio_opener.h"
#include "platform/linux/launcher_badge.h"
#include "platform/linux/process_facts.h"
#include "platform/linux/session_bus.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/updater.h"

namespace context {
struct AppContext;
}

namespace platform::os {

// The desktop's services of one application; every pointer is set, a stand-in where none was asked for,
// except the single-instance guard.
struct DesktopServices {
    std::shared_ptr<SessionBus> session_bus; // shared by the notifications, the badge and the bundle layer
    std::unique_ptr<Paths> paths;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<Opener> opener;
    std::unique_ptr<Bundle> bundle;
    std::unique_ptr<LauncherBadge> badge;
    std::unique_ptr<SingleInstance> single_instance; // absent without the plugin or a guard
};

// What the application asks of the desktop. Services it does not ask for are stand-ins that do nothing
// and say so.
struct DesktopServiceRequest {
    std::string bundle_id;
    std::string product_name;
    bool single_instance { false };
    bool notifications { false };
    bool opener { false };
    // Called on the main loop for every later launch that hands over to this one.
    SingleInstance::Handler second_instance;
    // Called on the main loop when the user clicks one of the program's notifications.
    DbusNotifications::ClickHandler notification_clicked;
    // The opener's launches carry the toolkit's display; absent without one.
    GioOpener::LaunchContextFactory launch_context { nullptr };
};

// The one place where the program's Linux services are put together: the GTK layer is handed this and
// asks it for the services, the updaters and the restart, and for the facts of the process, read once.
class DesktopServicesFactory {
public:
    explicit DesktopServicesFactory(ProcessFacts);

    [[nodiscard]] ProcessFacts const& process() const { return m_process; }

    // The single-instance guard comes first and before the display is opened: a launch that hands over
    // ends here with HandedOver, one that another instance refuses with the error.
    using MadeServices = std::variant<DesktopServices, HandedOver>;
    [[nodiscard]] base::Result<MadeServices, std::string> make_services(DesktopServiceRequest);

    // Made anew for every call from the context's updater settings; the network library and the install
    // slot are shared by every updater of the run.
    [[nodiscard]] base::Result<std::shared_ptr<Updater>, std::string> make_updater(context::AppContext const&) const;

    // Gives up the guard, so the next instance finds it free, and becomes the program anew. Returns only
    // when that failed, with the reason.
    [[nodiscard]] std::string restart(std::unique_ptr<SingleInstance> guard) const;

private:
    ProcessFacts m_process;
    std::shared_ptr<update::HttpsFetch> m_https_fetch;
    std::shared_ptr<InstallSlot> m_install_slot;
};

}
