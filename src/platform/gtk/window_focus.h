#pragma once

#include <optional>

#include "platform/window.h"

namespace platform::gtk {

// Where the keyboard focus went when a window lost it.
enum class FocusTarget {
    OwnGrab,   // a popup of our own took the keyboard: the window's menu, the web view's context menu or list box
    Elsewhere, // another window or program
};

// What a window's focus changes mean to the shell. The toolkit reports the focus as lost when a
// popup of ours takes the keyboard and as gained when that popup closes; the window never lost the
// focus to anything else, so neither is a change of the window's focus. Needs no display.
class WindowFocus {
public:
    // The event to report for a focus gain, if any.
    [[nodiscard]] std::optional<WindowEventKind> focus_in();
    // The event to report for a focus loss, if any.
    [[nodiscard]] std::optional<WindowEventKind> focus_out(FocusTarget);

private:
    bool m_held_by_own_grab { false };
};

}
