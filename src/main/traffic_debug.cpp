#include "main/traffic_debug.h"

namespace shell {

// FIXME: The window-button diagnostics come later. They will read TRAFFIC_DEBUG_VARIABLE and take over
// the window handle; until then the handle is released here.
void start_window_button_diagnostics(platform::App&, std::shared_ptr<platform::Window>)
{
}

}
