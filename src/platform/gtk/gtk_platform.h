#pragma once

#include <memory>

#include "platform/app.h"

namespace platform::os {
class DesktopServicesFactory;
}

namespace platform::gtk {

// The application builder over GTK 3 and WebKit2GTK, handed the desktop's services. This header is free
// of GTK types.
[[nodiscard]] std::unique_ptr<AppBuilder> make_app_builder(std::shared_ptr<os::DesktopServicesFactory>);

}
