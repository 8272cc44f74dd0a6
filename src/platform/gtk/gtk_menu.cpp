#include "platform/gtk/gtk_menu.h"

#include "platform/gtk/accelerator.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"

namespace platform::gtk {

namespace {

// What an item's "activate" needs; owned by the item.
struct ItemAction {
    GtkApp* app;
    std::weak_ptr<GtkWindowImpl> window;
    std::string id;
};

void run_native_item(GtkApp& app, GtkWindowImpl* window, std::string_view id)
{
    struct EditingCommand {
        std::string_view id;
        char const* command;
    };
    static constexpr EditingCommand editing[] = {
        { "native:undo", WEBKIT_EDITING_COMMAND_UNDO },
        { "native:redo", WEBKIT_EDITING_COMMAND_REDO },
        { "native:cut", WEBKIT_EDITING_COMMAND_CUT },
        { "native:copy", WEBKIT_EDITING_COMMAND_COPY },
        { "native:paste", WEBKIT_EDITING_COMMAND_PASTE },
        { "native:select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL },
    };
    if (id == "native:quit") {
        app.quit();
        return;
    }
    if (!window || window->is_destroyed())
        return;
    for (auto const& entry : editing) {
        if (entry.id == id) {
            webkit_web_view_execute_editing_command(window->web_view(), entry.command);
            return;
        }
    }
    if (id == "native:minimize")
        gtk_window_iconify(window->gtk_window());
    else if (id == "native:maximize")
        (void)window->toggle_maximize();
    else if (id == "native:close")
        gtk_window_close(window->gtk_window());
}

void on_item_activate(GtkMenuItem*, gpointer data)
{
    auto& action = *static_cast<ItemAction*>(data);
    auto window = action.window.lock();
    if (std::string_view(action.id).starts_with(NATIVE_ITEM_PREFIX)) {
        run_native_item(*action.app, window.get(), action.id);
        return;
    }
    if (auto callback = action.app->callbacks().menu_event)
        callback(*action.app, MenuEvent { action.id });
}

struct PaintTarget {
    GtkApp& app;
    std::weak_ptr<GtkWindowImpl> window;
    GtkAccelGroup* accel_group;
};

void fill(GtkMenuShell* shell, std::vector<MenuEntry> const& entries, PaintTarget const& target);

GtkWidget* item_widget(MenuItem const& item, PaintTarget const& target)
{
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    auto* action = new ItemAction { &target.app, target.window, item.id };
    g_object_set_data_full(G_OBJECT(widget), "tenru-menu-action", action, [](gpointer owned) { delete static_cast<ItemAction*>(owned); });
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), action);
    if (item.accelerator) {
        if (auto accelerator = parse_accelerator(*item.accelerator))
            gtk_widget_add_accelerator(widget, "activate", target.accel_group, accelerator->key, accelerator->modifiers, GTK_ACCEL_VISIBLE);
    }
    return widget;
}

GtkWidget* entry_widget(MenuEntry const& entry, PaintTarget const& target)
{
    if (auto const* item = std::get_if<MenuItem>(&entry))
        return item_widget(*item, target);
    if (std::holds_alternative<MenuSeparator>(entry))
        return gtk_separator_menu_item_new();
    auto const& submenu = std::get<Submenu>(entry);
    GtkWidget* widget = gtk_menu_item_new_with_label(submenu.title.c_str());
    gtk_widget_set_sensitive(widget, submenu.enabled);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), target.accel_group);
    fill(GTK_MENU_SHELL(menu), submenu.entries, target);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
    return widget;
}

void fill(GtkMenuShell* shell, std::vector<MenuEntry> const& entries, PaintTarget const& target)
{
    for (auto const& entry : entries)
        gtk_menu_shell_append(shell, entry_widget(entry, target));
}

}

Menu MenuPainter::default_menu() const
{
    auto const& settings = m_app.context().settings;
    auto name = settings.product_name.value_or(m_app.context().package.package_name);
    auto version = settings.version.value_or("");
    auto item = [](std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
        return MenuEntry { MenuItem { std::move(id), std::move(text), std::move(accelerator), true } };
    };
    Menu menu;
    menu.entries.push_back(Submenu { name, true, {
        MenuItem { "native:about", version.empty() ? name : name + " " + version, std::nullopt, false },
        MenuSeparator {},
        item("native:quit", "Quit " + name, "CmdOrCtrl+Q"),
    } });
    menu.entries.push_back(Submenu { "Edit", true, {
        item("native:undo", "Undo", "CmdOrCtrl+Z"),
        item("native:redo", "Redo", "CmdOrCtrl+Shift+Z"),
        MenuSeparator {},
        item("native:cut", "Cut", "CmdOrCtrl+X"),
        item("native:copy", "Copy", "CmdOrCtrl+C"),
        item("native:paste", "Paste", "CmdOrCtrl+V"),
        item("native:select_all", "Select All", "CmdOrCtrl+A"),
    } });
    menu.entries.push_back(Submenu { "View", true, {} });
    menu.entries.push_back(Submenu { "Window", true, {
        item("native:minimize", "Minimize", "CmdOrCtrl+M"),
        item("native:maximize", "Zoom"),
        MenuSeparator {},
        item("native:close", "Close Window", "CmdOrCtrl+W"),
    } });
    return menu;
}

void MenuPainter::paint(GtkWindowImpl& window, GtkWidget* slot, GtkAccelGroup* accel_group) const
{
    PaintTarget target { m_app, window.weak_from_this(), accel_group };
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    fill(GTK_MENU_SHELL(menu), m_menu.entries, target);
    gtk_widget_show_all(menu);
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(slot), menu);
    gtk_widget_set_visible(slot, !m_menu.entries.empty());
}

}
