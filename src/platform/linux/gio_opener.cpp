#include "platform/linux/gio_opener.h"

#include <memory>

#include "context/navigation_rule.h"
#include "platform/glib/gobject_ptr.h"

namespace platform::os {

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;

namespace {

struct PendingLaunch {
    GCharPtr uri;
    GioOpener::LaunchContextFactory launch_context;
};

void on_launched(GObject*, GAsyncResult* result, gpointer)
{
    GErrorPtr error;
    // Nobody waits for the outcome: no handler, or one that failed to start, ends here quietly.
    (void)g_app_info_launch_default_for_uri_finish(result, error.out());
}

gboolean launch_on_main_thread(gpointer data)
{
    std::unique_ptr<PendingLaunch> launch(static_cast<PendingLaunch*>(data));
    GObjectPtr<GAppLaunchContext> context;
    if (launch->launch_context)
        context = GObjectPtr<GAppLaunchContext>::adopt(launch->launch_context());
    g_app_info_launch_default_for_uri_async(launch->uri.get(), context.get(), nullptr, on_launched, nullptr);
    return G_SOURCE_REMOVE;
}

}

bool GioOpener::open_url(std::string const& url)
{
    if (url.find('\0') != std::string::npos || !g_uri_peek_scheme(url.c_str()))
        return false;
    // The last gate before a program of the desktop starts: whoever asks has already asked about the
    // person's gesture, and no address of another scheme than web, mail and phone passes here, whoever
    // asks.
    if (!context::may_hand_to_desktop(url, context::UserGesture::Yes))
        return false;
    // GIO finishes the launch on the thread's main context, so the launch is made where the loop runs.
    auto launch = std::make_unique<PendingLaunch>(PendingLaunch { GCharPtr(g_strdup(url.c_str())), m_launch_context });
    g_main_context_invoke(nullptr, launch_on_main_thread, launch.release());
    return true;
}

}
