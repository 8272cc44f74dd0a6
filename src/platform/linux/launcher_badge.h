#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/linux/session_bus.h"

namespace platform::os {

// The launcher badge: docks and panels that show counts on launcher icons listen for the
// launcher-entry signal on the session bus and match it to our desktop file by its URI.
class LauncherBadge {
public:
    LauncherBadge(std::shared_ptr<SessionBus>, std::string const& desktop_id);

    // Some count shows it, none hides it. An error text when the signal cannot be sent. Any thread.
    [[nodiscard]] base::Status<std::string> set_count(std::optional<std::int64_t> count);

private:
    std::shared_ptr<SessionBus> m_bus;
    std::string m_app_uri;
    std::string m_object_path;
};

}
