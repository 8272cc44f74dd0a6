#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.h"

namespace platform::gtk {

// One of the shell's items as a window action: "zoom_in" becomes the action "zoom-in", since action
// names may not hold "_". Activating it reports the item id.
struct ShellAction {
    std::string name;
    std::string item_id;
    // In GTK's syntax; the first is the one the menu shows, the others take the same keys elsewhere on
    // the keyboard. Empty for an item without one.
    std::vector<std::string> accelerators;
    bool enabled { true };
};

// The one table between the shell's menu items and their actions. Built from the menu on the main
// thread; needs no display.
class ShellActionTable {
public:
    ShellActionTable() = default;
    // Every item of the menu, in order. Names already taken (the platform's own actions, an earlier
    // item) get a numbered suffix, so each item keeps an action of its own.
    ShellActionTable(Menu const&, std::set<std::string, std::less<>> const& reserved_names);

    // In the order the items appear in the menu, submenus walked depth first.
    [[nodiscard]] std::vector<ShellAction> const& actions() const { return m_actions; }
    // The item an action reports; null for a name that is not in the table.
    [[nodiscard]] std::string const* item_for(std::string_view action_name) const;

private:
    void add(MenuItem const&, std::set<std::string, std::less<>>& taken);
    void collect(std::vector<MenuEntry> const&, std::set<std::string, std::less<>>& taken);

    std::vector<ShellAction> m_actions;
};

// An action name for an item id: "_" and anything else an action name may not hold become "-".
[[nodiscard]] std::string action_name_for(std::string_view item_id);

}
