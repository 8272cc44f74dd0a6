/*
 * Turns a Menu description into what GTK shows for it: a GMenu model, a table of shell actions, a
 * set of disabled action names and accelerators bound on the GtkApplication. set_menu builds all
 * of these; attach_to then gives one window an action group under "win" and gives its menu button
 * the model. Standard actions carry the window as user data and act on it. Shell actions carry the
 * AppMenu and pass the item's id to the application's menu_event callback. A window attached
 * before any set_menu gets no shell actions and a hidden button.
 */
#include "platform/gtk/gtk_menu.h"

#include "base/verify.h"
#include "context/app_context.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/gtk_app_base.h"

namespace platform::gtk {

using glib::GObjectPtr;

namespace {

// Prefix of every detailed action name; attach_to inserts the window's group under it, so
// "win.copy" resolves to that window's "copy" action.
constexpr std::string_view WINDOW_GROUP = "win";
// Held by a submenu that is greyed out; never enabled.
constexpr char const* UNAVAILABLE_ACTION = "unavailable";

// Standard actions hold a raw window pointer, so a window that is destroyed but still reachable
// yields nullptr and its handlers do nothing.
GtkWindowImpl* live_window(gpointer data)
{
    auto* window = static_cast<GtkWindowImpl*>(data);
    return window->is_destroyed() ? nullptr : window;
}

void on_quit(GSimpleAction*, GVariant*, gpointer data)
{
    // Quitting concerns the application rather than the window, so it goes through the window's
    // host.
    static_cast<GtkWindowImpl*>(data)->host().quit();
}

// Declared ahead because STANDARD_ACTIONS names it while its body searches that table.
void on_editing_command(GSimpleAction* action, GVariant*, gpointer data);

void on_minimize(GSimpleAction*, GVariant*, gpointer data)
{
    if (auto* window = live_window(data))
        gtk_window_iconify(window->gtk_window());
}

void on_maximize(GSimpleAction*, GVariant*, gpointer data)
{
    if (auto* window = live_window(data))
        (void)window->toggle_maximize();
}

void on_close(GSimpleAction*, GVariant*, gpointer data)
{
    if (auto* window = live_window(data))
        gtk_window_close(window->gtk_window());
}

// The platform's own actions of every window, each with its accelerator and, for the editing
// actions, the web view's command; their user data is the window.
struct StandardActionEntry {
    StandardAction action;
    char const* name;
    // Null for "about": the action exists and can be shown, but activating it does nothing.
    void (*activate)(GSimpleAction*, GVariant*, gpointer);
    char const* accelerator;
    // Only the editing entries set this; on_editing_command skips the others.
    char const* editing_command;
};

// The single source of the standard actions' names, handlers, shortcuts and editing commands;
// every StandardAction needs a row here.
constexpr StandardActionEntry STANDARD_ACTIONS[] = {
    { StandardAction::About, "about", nullptr, nullptr, nullptr },
    { StandardAction::Quit, "quit", on_quit, "<Control>q", nullptr },
    { StandardAction::Undo, "undo", on_editing_command, "<Control>z", WEBKIT_EDITING_COMMAND_UNDO },
    { StandardAction::Redo, "redo", on_editing_command, "<Control><Shift>z", WEBKIT_EDITING_COMMAND_REDO },
    { StandardAction::Cut, "cut", on_editing_command, "<Control>x", WEBKIT_EDITING_COMMAND_CUT },
    { StandardAction::Copy, "copy", on_editing_command, "<Control>c", WEBKIT_EDITING_COMMAND_COPY },
    { StandardAction::Paste, "paste", on_editing_command, "<Control>v", WEBKIT_EDITING_COMMAND_PASTE },
    { StandardAction::SelectAll, "select-all", on_editing_command, "<Control>a", WEBKIT_EDITING_COMMAND_SELECT_ALL },
    { StandardAction::Minimize, "minimize", on_minimize, "<Control>m", nullptr },
    { StandardAction::Maximize, "maximize", on_maximize, nullptr, nullptr },
    { StandardAction::CloseWindow, "close", on_close, "<Control>w", nullptr },
};

// A linear search of the table; an action with no row stops the program rather than returning a
// name.
char const* standard_action_name(StandardAction action)
{
    for (auto const& entry : STANDARD_ACTIONS) {
        if (entry.action == action)
            return entry.name;
    }
    VERIFY_NOT_REACHED();
}

void on_editing_command(GSimpleAction* action, GVariant*, gpointer data)
{
    auto* window = live_window(data);
    if (!window)
        return;
    // One handler serves every editing action, picking the command by the action's name, e.g.
    // "copy" runs WEBKIT_EDITING_COMMAND_COPY on that window's web view.
    std::string_view name = g_action_get_name(G_ACTION(action));
    for (auto const& entry : STANDARD_ACTIONS) {
        if (entry.editing_command && entry.name == name) {
            webkit_web_view_execute_editing_command(window->web_view(), entry.editing_command);
            return;
        }
    }
}

// The actions as GLib adds them to a window's group, the greyed-out submenus' one included.
std::vector<GActionEntry> standard_action_entries()
{
    // GActionEntry keeps only the name pointers, which point at the table's static literals and so
    // outlive the group.
    std::vector<GActionEntry> entries;
    for (auto const& entry : STANDARD_ACTIONS)
        entries.push_back(GActionEntry { entry.name, entry.activate, nullptr, nullptr, nullptr, {} });
    // Has no handler; attach_to disables it, and disabled submenus point at it to appear greyed
    // out.
    entries.push_back(GActionEntry { UNAVAILABLE_ACTION, nullptr, nullptr, nullptr, nullptr, {} });
    return entries;
}

// The names the standard group already holds, the unavailable one included; set_menu hands them to
// ShellActionTable.
std::set<std::string, std::less<>> standard_action_names()
{
    std::set<std::string, std::less<>> names;
    for (auto const& entry : standard_action_entries())
        names.insert(entry.name);
    return names;
}

// E.g. "select-all" becomes "win.select-all".
std::string detailed(std::string_view action) { return std::string(WINDOW_GROUP) + "." + std::string(action); }

// Menu labels read "_" as the mark of a mnemonic; our texts mean the character itself.
std::string label_text(std::string const& text)
{
    // Doubling each underscore makes it literal, e.g. "Save_As" becomes "Save__As".
    std::string label;
    for (char c : text) {
        label += c;
        if (c == '_')
            label += '_';
    }
    return label;
}

// The first accelerator is the one the menu shows; an empty list takes the action's away.
void set_accelerators(GtkApplication* application, std::string const& action, std::vector<std::string> const& accelerators)
{
    // GTK reads a null-terminated array; an empty list therefore passes just the terminator, which
    // clears the action's accelerators.
    std::vector<char const*> texts;
    for (auto const& accelerator : accelerators)
        texts.push_back(accelerator.c_str());
    texts.push_back(nullptr);
    gtk_application_set_accels_for_action(application, action.c_str(), texts.data());
}

// Walks submenus depth-first, collecting only disabled standard items; disabled shell items come
// from the action table instead.
void collect_disabled(std::vector<MenuEntry> const& entries, std::set<std::string, std::less<>>& disabled)
{
    for (auto const& entry : entries) {
        if (auto const* item = std::get_if<StandardItem>(&entry); item && !item->enabled)
            disabled.insert(standard_action_name(item->action));
        else if (auto const* submenu = std::get_if<Submenu>(&entry))
            collect_disabled(submenu->entries, disabled);
    }
}

}

// The action's name leads back to the item's id through the current table; an unknown name or a
// missing callback ends here quietly.
void AppMenu::on_shell_action(GSimpleAction* action, GVariant*, gpointer data)
{
    auto& self = *static_cast<AppMenu*>(data);
    auto const* id = self.item_for(g_action_get_name(G_ACTION(action)));
    auto callback = self.m_app.callbacks().menu_event;
    if (!id || !callback)
        return;
    // A copy: the handler may replace the menu, and the table with it.
    MenuEvent event { *id };
    callback(self.m_app, event);
}

// The first submenu is titled with the product name, or the package name without one; e.g. "Foo"
// at version "1.2" gets a disabled "Foo 1.2" and "Quit Foo".
Menu AppMenu::default_menu() const
{
    auto const& settings = m_app.context().settings;
    auto name = settings.product_name.value_or(m_app.context().package.package_name);
    auto version = settings.version.value_or("");
    Menu menu;
    menu.entries.push_back(Submenu { name, true, {
        StandardItem { StandardAction::About, version.empty() ? name : name + " " + version, false },
        MenuSeparator {},
        StandardItem { StandardAction::Quit, "Quit " + name },
    } });
    menu.entries.push_back(Submenu { "Edit", true, {
        StandardItem { StandardAction::Undo, "Undo" },
        StandardItem { StandardAction::Redo, "Redo" },
        MenuSeparator {},
        StandardItem { StandardAction::Cut, "Cut" },
        StandardItem { StandardAction::Copy, "Copy" },
        StandardItem { StandardAction::Paste, "Paste" },
        StandardItem { StandardAction::SelectAll, "Select All" },
    } });
    // Left empty; build_model makes an empty submenu model for it.
    menu.entries.push_back(Submenu { "View", true, {} });
    menu.entries.push_back(Submenu { "Window", true, {
        StandardItem { StandardAction::Minimize, "Minimize" },
        StandardItem { StandardAction::Maximize, "Zoom" },
        MenuSeparator {},
        StandardItem { StandardAction::CloseWindow, "Close Window" },
    } });
    return menu;
}

// Recursive: next_action is shared across the whole walk, so nested shell items take their actions
// in the same depth-first order as the table.
GObjectPtr<GMenu> AppMenu::build_model(std::vector<MenuEntry> const& entries, std::size_t& next_action) const
{
    // A separator closes a section; the menu draws a line between sections that hold items.
    auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Empty sections are dropped, so a leading separator or two separators in a row add no blank
    // section; [Undo, separator, separator, Cut] gives two sections.
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (auto const& entry : entries) {
        if (std::holds_alternative<MenuSeparator>(entry)) {
            close_section();
            continue;
        }
        GObjectPtr<GMenuItem> item;
        if (auto const* shell_item = std::get_if<MenuItem>(&entry)) {
            // The table was made from the same walk, so the items meet their actions in order.
            auto const& action = m_actions.actions()[next_action++];
            item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label_text(shell_item->text).c_str(), detailed(action.name).c_str()));
        } else if (auto const* standard = std::get_if<StandardItem>(&entry)) {
            item = GObjectPtr<GMenuItem>::adopt(
                g_menu_item_new(label_text(standard->text).c_str(), detailed(standard_action_name(standard->action)).c_str()));
        } else {
            auto const& submenu = std::get<Submenu>(entry);
            auto model = build_model(submenu.entries, next_action);
            item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new_submenu(label_text(submenu.title).c_str(), G_MENU_MODEL(model.get())));
            // A submenu cannot be disabled by itself; tying it to the always-disabled action greys
            // it out.
            if (!submenu.enabled)
                g_menu_item_set_action_and_target_value(item.get(), detailed(UNAVAILABLE_ACTION).c_str(), nullptr);
        }
        g_menu_append_item(section.get(), item.get());
    }
    close_section();
    return menu;
}

// Order matters: old shell accelerators are cleared before the new ones are bound, and the table
// is rebuilt before build_model reads it.
void AppMenu::set_menu(Menu const& menu)
{
    auto* application = m_app.application();
    // Standard accelerators are bound again on every call, so a shell menu cannot leave them
    // unbound.
    for (auto const& entry : STANDARD_ACTIONS) {
        if (entry.accelerator)
            set_accelerators(application, detailed(entry.name), { entry.accelerator });
    }
    // Accelerators of the items the new menu no longer has go with them.
    for (auto const& action : m_accelerated)
        set_accelerators(application, action, {});
    m_accelerated.clear();

    // A new table replaces the old one, so the actions of the earlier menu's items are gone from
    // it.
    m_actions = ShellActionTable(menu, standard_action_names());
    // Starts again from the unavailable action alone, so items re-enabled in the new menu do not
    // stay disabled.
    m_disabled = { UNAVAILABLE_ACTION };
    collect_disabled(menu.entries, m_disabled);
    for (auto const& action : m_actions.actions()) {
        if (!action.enabled)
            m_disabled.insert(action.name);
        if (action.accelerators.empty())
            continue;
        auto name = detailed(action.name);
        set_accelerators(application, name, action.accelerators);
        m_accelerated.push_back(std::move(name));
    }
    std::size_t next_action = 0;
    // The counter starts at zero because build_model walks the same entries from the top, as the
    // table did.
    m_model = build_model(menu.entries, next_action);
}

void AppMenu::attach_to(GtkWindowImpl& window, GtkWidget* menu_button)
{
    // A fresh group on each call, so re-attaching after set_menu drops the old menu's actions from
    // the window.
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    auto standard_entries = standard_action_entries();
    // The window itself is the user data; live_window guards against its destruction.
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), standard_entries.data(), static_cast<gint>(standard_entries.size()), &window);
    std::vector<GActionEntry> shell_entries;
    for (auto const& action : m_actions.actions())
        shell_entries.push_back(GActionEntry { action.name.c_str(), on_shell_action, nullptr, nullptr, nullptr, {} });
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), shell_entries.data(), static_cast<gint>(shell_entries.size()), this);
    // Disabling is per group, so each window's group mirrors the current disabled set.
    for (auto const& name : m_disabled) {
        if (auto* action = g_action_map_lookup_action(G_ACTION_MAP(group.get()), name.c_str()))
            g_simple_action_set_enabled(G_SIMPLE_ACTION(action), FALSE);
    }
    // The window holds the group from here on; a group put in later replaces it.
    gtk_widget_insert_action_group(GTK_WIDGET(window.gtk_window()), std::string(WINDOW_GROUP).c_str(), G_ACTION_GROUP(group.get()));

    // A menu of its own rather than a popover: the submenus open beside it, as desktop menus do.
    gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(menu_button), FALSE);
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu_button), m_model ? G_MENU_MODEL(m_model.get()) : nullptr);
    // With no model, or an empty one, the button is hidden rather than opening an empty menu.
    gtk_widget_set_visible(menu_button, m_model && g_menu_model_get_n_items(G_MENU_MODEL(m_model.get())) > 0);
}

}
