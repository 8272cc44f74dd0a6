#include "main/menu_zoom.h"

namespace shell {

// FIXME: The View menu, its items and the zoom steps are still to come; until then menu events do nothing,
// the zoom stays at actual size and the default menu is kept.

void handle_menu_event(platform::App&, platform::MenuEvent const&)
{
}

void restore_zoom(platform::App&, platform::Window&)
{
}

base::Status<std::string> install_view_menu(platform::App&)
{
    return base::Empty {};
}

}
