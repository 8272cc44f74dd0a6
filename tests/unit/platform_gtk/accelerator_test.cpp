#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/gtk/accelerator.h"

namespace {

using platform::gtk::gtk_accelerator;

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

}
