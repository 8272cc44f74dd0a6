#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/session_bus.h"
#include "platform/services.h"

namespace platform::os {

// What counts as an installed application bundle on Linux: the executable lies in a "bin" folder
// and its installation prefix holds our desktop file, share/applications/<bundle id>.desktop. That
// is what installing puts in place; a program run from its build folder has neither and so, like a
// bare executable, has no bundle identifier.
[[nodiscard]] bool is_installed_bundle(std::filesystem::path const& executable, std::string const& bundle_id);

class LinuxBundle final : public Bundle {
public:
    // The notification server is asked over the bus; the executable is the running program's file.
    LinuxBundle(std::string bundle_id, std::shared_ptr<SessionBus>, std::filesystem::path const& executable);

    [[nodiscard]] std::optional<std::string> main_bundle_identifier() const override;

    // Notifications on the desktop need no grant; what can be asked is whether a notification server
    // answers. The handler gets granted when it does, else false with the reason. It is called later
    // from the main loop, never from inside this call. The options are not looked at: badge, sound
    // and alert are all the server's to honour.
    void request_notification_authorization(unsigned options, NotificationAuthorizationHandler) override;

private:
    std::string m_bundle_id;
    std::shared_ptr<SessionBus> m_bus;
    bool m_installed { false };
};

}
