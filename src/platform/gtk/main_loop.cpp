#include "platform/gtk/main_loop.h"

#include <glib.h>

namespace platform::gtk {

namespace {

gboolean run_posted_task(gpointer data)
{
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

void free_posted_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

}

void MainThread::post(std::function<void()> task)
{
    // Default priority rather than idle priority, so posted work is not starved by redraws; the GLib
    // call is safe from any thread and wakes the main context.
    auto* owned = new std::function<void()>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, owned, free_posted_task);
}

}
