#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/accelerator.h"

namespace {

using platform::gtk::gtk_accelerator;
using platform::gtk::gtk_accelerators;

TEST(Accelerator, writes_our_accelerator_texts_in_gtk_syntax)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> expected;
    };
    Case const cases[] {
        // The View menu's own.
        { "CmdOrCtrl+R", "<Control>r" },
        { "CmdOrCtrl+=", "<Control>equal" },
        { "CmdOrCtrl+-", "<Control>minus" },
        { "CmdOrCtrl+0", "<Control>0" },
        { "CmdOrCtrl+Shift+Z", "<Control><Shift>z" },
        // Every spelling of the Command key is Ctrl here; names are read without regard to case.
        { "CommandOrControl+A", "<Control>a" },
        { "cmd+a", "<Control>a" },
        { "Command+a", "<Control>a" },
        { "CONTROL+a", "<Control>a" },
        { "Alt+Option+F4", "<Alt>F4" },
        { "Super+Meta+AltGr+x", "<Super><Meta><Mod5>x" },
        { "Ctrl+Ctrl+q", "<Control>q" },
        // A "+" key: as a trailing "++", alone, or by name.
        { "CmdOrCtrl++", "<Control>plus" },
        { "+", "plus" },
        { "Shift+Plus", "<Shift>plus" },
        { "Ctrl+PageDown", "<Control>Page_Down" },
        { "Escape", "Escape" },
        { "Ctrl+enter", "<Control>Return" },
        { "Ctrl+F24", "<Control>F24" },
        { "Ctrl+,", "<Control>comma" },
        { "Ctrl+/", "<Control>slash" },
        // Not understood: no accelerator rather than a wrong one.
        { "", std::nullopt },
        { "CmdOrCtrl+", std::nullopt },
        { "Hyper+R", std::nullopt },
        { "Ctrl+Shift", std::nullopt },
        { "Ctrl+F25", std::nullopt },
        { "Ctrl+F0", std::nullopt },
        { "Ctrl+Fx", std::nullopt },
        { "Ctrl+ab", std::nullopt },
        { "+a", std::nullopt },
        // One key only: a character outside ASCII has no name here.
        { "Ctrl+\xc3\xa9", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(gtk_accelerator(c.text), c.expected);
    }
}

TEST(Accelerator, the_keys_that_type_the_same_take_the_item_too_after_the_one_shown)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> expected;
    };
    Case const cases[] {
        // Zoom in: Ctrl+Shift+= gives "+" on most layouts, and the keypad has a "+" of its own.
        { "CmdOrCtrl+=", { "<Control>equal", "<Control>plus", "<Control>KP_Add" } },
        { "CmdOrCtrl+-", { "<Control>minus", "<Control>KP_Subtract" } },
        { "CmdOrCtrl+0", { "<Control>0", "<Control>KP_0" } },
        { "CmdOrCtrl++", { "<Control>plus", "<Control>KP_Add" } },
        { "Alt+7", { "<Alt>7", "<Alt>KP_7" } },
        // Keys the keypad lacks have the one accelerator only.
        { "CmdOrCtrl+R", { "<Control>r" } },
        { "CmdOrCtrl+Shift+Z", { "<Control><Shift>z" } },
        { "Ctrl+F5", { "<Control>F5" } },
        { "Hyper+0", {} },
        { "", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto accelerators = gtk_accelerators(c.text);
        EXPECT_EQ(accelerators, c.expected);
        // The menu shows the first, and it is the accelerator as written.
        if (!accelerators.empty()) {
            EXPECT_EQ(accelerators.front(), gtk_accelerator(c.text));
        }
    }
}

}
