#include "main/lifecycle.h"

#include "main/liveness.h"
#include "main/names.h"
#include "main/states.h"

namespace shell {

void focus_main_window(platform::App& app, std::vector<std::string>, std::string)
{
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    // Each step is best effort; a failed one does not keep the others from trying.
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

void handle_run_event(platform::App& app, platform::RunEvent event)
{
    if (event.kind != platform::RunEventKind::Reopen)
        return;
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    // Showing a minimized window brings it back on its own; there is no unminimize here.
    (void)window->show();
    (void)window->set_focus();
}

void handle_window_event(platform::Window& window, platform::WindowEvent& event)
{
    if (window.label() == MAIN_WINDOW_LABEL && event.kind == platform::WindowEventKind::FocusGained) {
        auto* liveness = window.app().states().try_state<Liveness>();
        if (!liveness)
            return;
        // The flag is copied out, so its lock is free again before the probe takes another one.
        if (liveness->armed.get())
            send_alive_probe(window.app());
        return;
    }
    if (window.label() == MAIN_WINDOW_LABEL && event.kind == platform::WindowEventKind::CloseRequested) {
        // The window and its page stay alive; only the view goes away until the user brings it back.
        (void)window.hide();
        event.cancel_close();
    }
}

}
