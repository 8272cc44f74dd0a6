#include "platform/gtk/gio_opener.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace platform::gtk {

namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    // Nobody waits for the outcome: no handler, or one that failed to start, ends here quietly.
    if (!g_app_info_launch_default_for_uri_finish(result, &error))
        g_clear_error(&error);
}

gboolean launch_on_main_thread(gpointer data)
{
    auto* uri = static_cast<char*>(data);
    GAppLaunchContext* launch_context = nullptr;
    if (auto* display = gdk_display_get_default())
        launch_context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    g_app_info_launch_default_for_uri_async(uri, launch_context, nullptr, on_launched, nullptr);
    if (launch_context)
        g_object_unref(launch_context);
    g_free(uri);
    return G_SOURCE_REMOVE;
}

}

bool GioOpener::open_url(std::string const& url)
{
    if (url.find('\0') != std::string::npos || !g_uri_peek_scheme(url.c_str()))
        return false;
    // GIO finishes the launch on the thread's main context, so the launch is made where the loop runs.
    g_main_context_invoke(nullptr, launch_on_main_thread, g_strdup(url.c_str()));
    return true;
}

}
