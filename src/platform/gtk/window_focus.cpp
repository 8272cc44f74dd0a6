#include "platform/gtk/window_focus.h"

namespace platform::gtk {

std::optional<WindowEventKind> WindowFocus::focus_in()
{
    // Back from our own popup: the focus the shell knows of was never lost.
    if (m_held_by_own_grab) {
        m_held_by_own_grab = false;
        return std::nullopt;
    }
    return WindowEventKind::FocusGained;
}

std::optional<WindowEventKind> WindowFocus::focus_out(FocusTarget target)
{
    if (target == FocusTarget::OwnGrab) {
        m_held_by_own_grab = true;
        return std::nullopt;
    }
    m_held_by_own_grab = false;
    return WindowEventKind::FocusLost;
}

}
