/*
 * Turns menu item ids into unique action names and keeps the table that maps each action back to
 * its item. The constructor copies the reserved names, then collect walks the menu depth first and
 * calls add for each item. add cleans the id with action_name_for, appends a numbered suffix until
 * the name is free, and records the item's GTK accelerators and enabled flag.
 */
#include "platform/gtk/menu_actions.h"

#include "base/ascii.h"
#include "platform/gtk/accelerator.h"

namespace platform::gtk {

// Each byte maps to exactly one character, so "zoom_in" becomes "zoom-in" and a multibyte
// character becomes several dashes.
std::string action_name_for(std::string_view item_id)
{
    std::string name;
    for (char c : item_id) {
        bool allowed = base::is_ascii_alphanumeric(c) || c == '-';
        name += allowed ? c : '-';
    }
    // An action needs a name; an empty id still gets one.
    return name.empty() ? std::string("item") : name;
}

ShellActionTable::ShellActionTable(Menu const& menu, std::set<std::string, std::less<>> const& reserved_names)
{
    // A local copy, so each name this table takes is also refused to the items after it.
    auto taken = reserved_names;
    collect(menu.entries, taken);
}

void ShellActionTable::collect(std::vector<MenuEntry> const& entries, std::set<std::string, std::less<>>& taken)
{
    for (auto const& entry : entries) {
        if (auto const* item = std::get_if<MenuItem>(&entry))
            add(*item, taken);
        else if (auto const* submenu = std::get_if<Submenu>(&entry))
            collect(submenu->entries, taken);
    }
}

void ShellActionTable::add(MenuItem const& item, std::set<std::string, std::less<>>& taken)
{
    auto base = action_name_for(item.id);
    auto name = base;
    // With "open" and "open-2" already taken, the loop ends at "open-3".
    for (int suffix = 2; taken.contains(name); ++suffix)
        name = base + "-" + std::to_string(suffix);
    taken.insert(name);
    std::vector<std::string> accelerators;
    if (item.accelerator)
        accelerators = gtk_accelerators(*item.accelerator);
    m_actions.push_back(ShellAction { std::move(name), item.id, std::move(accelerators), item.enabled });
}

std::string const* ShellActionTable::item_for(std::string_view action_name) const
{
    // A linear scan; names are unique within the table, so at most one action matches.
    for (auto const& action : m_actions) {
        if (action.name == action_name)
            return &action.item_id;
    }
    return nullptr;
}

}
