#pragma once

#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/gtk/menu_actions.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/menu.h"

namespace platform::gtk {

class GtkWindowImpl;
class GtkAppBase;

// The application menu on actions. Every window has a "win" action group: the platform's own
// actions (quit, editing, the window's own) and one action per shell item, which reports the item
// as a menu event. The application maps the accelerators onto those actions, and each window's
// menu button opens a menu made from one shared model.
//
// The actions live in the windows' groups rather than in the application's own: GApplication
// publishes its own group on the session bus, and the menu is not for other programs to work.
class AppMenu {
public:
    explicit AppMenu(GtkAppBase& app)
        : m_app(app)
    {
    }

    // The default menu: the application submenu (product name and version, Quit), Edit, View, Window.
    [[nodiscard]] Menu default_menu() const;

    // Main thread, after GTK is initialised. Builds the model and the action table anew and sets the
    // accelerators; every window then takes them up with attach_to().
    void set_menu(Menu const&);
    // Main thread. Gives the window its actions and its menu button the menu.
    void attach_to(GtkWindowImpl&, GtkWidget* menu_button);
    // Main thread. The item that a shell action reports; null for any other name.
    [[nodiscard]] std::string const* item_for(std::string_view action_name) const { return m_actions.item_for(action_name); }

private:
    // A shell item's action; its user data is the menu.
    static void on_shell_action(GSimpleAction*, GVariant*, gpointer);
    [[nodiscard]] glib::GObjectPtr<GMenu> build_model(std::vector<MenuEntry> const&, std::size_t& next_action) const;

    GtkAppBase& m_app;
    ShellActionTable m_actions;
    glib::GObjectPtr<GMenu> m_model;
    std::set<std::string, std::less<>> m_disabled;  // action names whose items are greyed out
    std::vector<std::string> m_accelerated;          // shell actions that were given accelerators
};

}
