#pragma once

#include "platform/app.h"

namespace shell {

// Gives the main web view its download handler.
void set_download_handlers(platform::WindowSettings&, platform::App&);

}
