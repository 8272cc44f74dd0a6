/*
 * Tests how a menu becomes a table of actions. Each shell item gets one action, whose name is its
 * id with every character other than a letter or digit turned into "-", and "-2", "-3" added when
 * the name is already taken. Accelerators that are understood are expanded, and each item keeps
 * its enabled flag. describe flattens the table so a whole table compares as one vector. item_for
 * maps an action name back to its item id.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/menu_actions.h"

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::MenuSeparator;
using platform::StandardAction;
using platform::StandardItem;
using platform::Submenu;
using platform::gtk::ShellActionTable;

// Each line reads "name <- item_id accelerators", with accelerators joined by commas in table
// order, "-" when there are none, and " disabled" appended for a disabled item.
std::vector<std::string> describe(ShellActionTable const& table)
{
    std::vector<std::string> lines;
    for (auto const& action : table.actions()) {
        std::string accelerators;
        for (auto const& accelerator : action.accelerators)
            accelerators += (accelerators.empty() ? "" : ",") + accelerator;
        lines.push_back(action.name + " <- " + action.item_id + " " + (accelerators.empty() ? "-" : accelerators)
            + (action.enabled ? "" : " disabled"));
    }
    return lines;
}

TEST(MenuActions, every_shell_item_gets_an_action_named_without_underscores)
{
    // The standard Quit item yields no line, and separators yield nothing, while items nested in
    // deeper submenus are still listed.
    Menu menu { {
        Submenu { "Tenru", true, { StandardItem { StandardAction::Quit, "Quit" } } },
        Submenu { "보기", true, {
            MenuItem { "reload", "다시 불러오기", "CmdOrCtrl+R", true },
            MenuSeparator {},
            MenuItem { "zoom_in", "확대", "CmdOrCtrl+=", true },
            Submenu { "deeper", true, { MenuItem { "server_switch", "서버 바꾸기…", std::nullopt, true } } },
            MenuItem { "zoom_reset", "실제 크기", "Hyper+0", false },
        } },
    } };
    // The second argument lists names that are already taken; here "quit" is reserved.
    ShellActionTable table(menu, { "quit" });
    EXPECT_EQ(describe(table), (std::vector<std::string> {
        "reload <- reload <Control>r",
        // The one written first, as the menu shows it.
        "zoom-in <- zoom_in <Control>equal,<Control>plus,<Control>KP_Add",
        "server-switch <- server_switch -",
        // An accelerator that is not understood leaves the item without one.
        "zoom-reset <- zoom_reset - disabled",
    }));
    ASSERT_NE(table.item_for("zoom-in"), nullptr);
    EXPECT_EQ(*table.item_for("zoom-in"), "zoom_in");
    // Only the table's own names map back; the platform's actions are not shell items.
    EXPECT_EQ(table.item_for("zoom_in"), nullptr);
    // A reserved name maps to no item, since it is not one of the table's own actions.
    EXPECT_EQ(table.item_for("quit"), nullptr);
}

TEST(MenuActions, names_that_are_taken_get_a_suffix_so_no_item_loses_its_action)
{
    Menu menu { {
        MenuItem { "copy", "Copy the link", std::nullopt, true },
        MenuItem { "zoom_in", "first", std::nullopt, true },
        MenuItem { "zoom-in", "second", std::nullopt, true },
        MenuItem { "zoom_in", "the same id again", std::nullopt, true },
        MenuItem { "", "no id", std::nullopt, true },
        MenuItem { "a b/c.d", "odd characters", std::nullopt, true },
    } };
    // "copy" is taken, so the shell item becomes "copy-2". The repeated id "zoom_in" still gets
    // its own action, "zoom-in-3". The empty id falls back to "item".
    ShellActionTable table(menu, { "copy", "quit" });
    EXPECT_EQ(describe(table), (std::vector<std::string> {
        "copy-2 <- copy -",
        "zoom-in <- zoom_in -",
        "zoom-in-2 <- zoom-in -",
        "zoom-in-3 <- zoom_in -",
        "item <-  -",
        "a-b-c-d <- a b/c.d -",
    }));
    // Both items collide on "zoom-in", yet each suffixed name maps back to its own original id.
    EXPECT_EQ(*table.item_for("zoom-in-2"), "zoom-in");
    EXPECT_EQ(*table.item_for("zoom-in-3"), "zoom_in");
}

}
