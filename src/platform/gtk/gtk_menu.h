#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/menu.h"

namespace platform::gtk {

class GtkApp;
class GtkWindowImpl;

// Items of the default menu that the platform carries out itself; they are not reported as menu
// events. Ids of the shell's own items never start with this prefix.
inline constexpr std::string_view NATIVE_ITEM_PREFIX = "native:";

// Draws the application menu in every window: a menu button in the window's title bar whose menu
// holds the submenus, and the items' accelerators on the window.
class MenuPainter {
public:
    explicit MenuPainter(GtkApp& app)
        : m_app(app)
    {
    }

    // The default menu: the application submenu (product name and version, Quit), Edit, View, Window.
    [[nodiscard]] Menu default_menu() const;
    void set_menu(Menu menu) { m_menu = std::move(menu); }
    [[nodiscard]] Menu const& menu() const { return m_menu; }

    // Fills a window's menu slot anew and binds the accelerators to the window's group.
    void paint(GtkWindowImpl&, GtkWidget* slot, GtkAccelGroup*) const;

private:
    GtkApp& m_app;
    Menu m_menu;
};

}
