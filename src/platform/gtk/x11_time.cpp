/*
 * Finds a timestamp for raising a window: the current event's time if there is one, else the X
 * server's time, else GDK_CURRENT_TIME.
 */
#include "platform/gtk/x11_time.h"

#include <gdk/gdkx.h>

namespace platform::gtk {

guint32 focus_time(GtkWindow* window)
{
    if (guint32 now = gtk_get_current_event_time(); now != GDK_CURRENT_TIME)
        return now;
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
        return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

}
