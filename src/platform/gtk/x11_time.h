#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

// A time the window manager accepts for raising a window outside of any input event. Kept apart
// because the X11 headers define macros that clash with our own names.
[[nodiscard]] guint32 focus_time(GtkWindow*);

}
