#pragma once

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/app.h"
#include "platform/gtk/main_loop.h"

namespace platform::os {
class LauncherBadge;
}

namespace platform::gtk {

class GtkWindowImpl;

// What the builder recorded, handed to the application whole.
struct Callbacks {
    SecondInstanceCallback second_instance { nullptr };
    MenuEventCallback menu_event { nullptr };
    CommandHandler command { nullptr };
    SetupHook setup { nullptr };
    WindowEventCallback window_event { nullptr };
    RunEventCallback run_event { nullptr };
};

// The page bridge of one web view, as its window keeps it: until the window is destroyed.
class PageBridge {
public:
    virtual ~PageBridge() = default;
};

// The application as the windows, their web views and the menus see it: the application handle and
// the few platform-internal things they ask of it. The application implements it and hands it to
// what it makes, so none of those has to know the application itself.
class GtkAppBase : public App {
public:
    // The application object of the toolkit; its id is the bundle identifier. Any thread.
    [[nodiscard]] virtual GtkApplication* application() const = 0;
    [[nodiscard]] virtual Callbacks const& callbacks() const = 0;
    [[nodiscard]] virtual MainThread const& main_thread() const = 0;
    [[nodiscard]] virtual os::LauncherBadge& badge() = 0;
    // Main thread. The page bridge of the window's web view, made before its first page loads.
    [[nodiscard]] virtual std::unique_ptr<PageBridge> make_page_bridge(GtkWindowImpl&, WebKitUserContentManager*) = 0;
    // Main thread. Gives the window its actions and its menu button the application menu.
    virtual void attach_menu(GtkWindowImpl&, GtkWidget* menu_button) = 0;
    // Called when a window is gone for good; drops it from the lookup.
    virtual void forget_window(GtkWindowImpl const&) = 0;
    // Ends the event loop; run() then returns.
    virtual void quit() = 0;
};

}
