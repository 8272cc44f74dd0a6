#include <optional>

#include <gtest/gtest.h>

#include "platform/gtk/window_focus.h"

namespace {

using platform::WindowEventKind;
using platform::gtk::FocusTarget;
using platform::gtk::WindowFocus;

TEST(WindowFocus, a_popup_of_our_own_is_not_a_change_of_the_window_s_focus)
{
    WindowFocus focus;
    EXPECT_EQ(focus.focus_in(), WindowEventKind::FocusGained);
    // The window's menu opens and closes: nothing to report either way.
    EXPECT_EQ(focus.focus_out(FocusTarget::OwnGrab), std::nullopt);
    EXPECT_EQ(focus.focus_in(), std::nullopt);
    // Opened and closed again: still nothing.
    EXPECT_EQ(focus.focus_out(FocusTarget::OwnGrab), std::nullopt);
    EXPECT_EQ(focus.focus_in(), std::nullopt);
    // Another program takes the focus and gives it back: both are reported.
    EXPECT_EQ(focus.focus_out(FocusTarget::Elsewhere), WindowEventKind::FocusLost);
    EXPECT_EQ(focus.focus_in(), WindowEventKind::FocusGained);
}

TEST(WindowFocus, a_real_loss_after_a_popup_makes_the_next_gain_count)
{
    WindowFocus focus;
    EXPECT_EQ(focus.focus_in(), WindowEventKind::FocusGained);
    EXPECT_EQ(focus.focus_out(FocusTarget::OwnGrab), std::nullopt);
    // The popup closed and the focus went on to another program before coming back here.
    EXPECT_EQ(focus.focus_in(), std::nullopt);
    EXPECT_EQ(focus.focus_out(FocusTarget::Elsewhere), WindowEventKind::FocusLost);
    EXPECT_EQ(focus.focus_in(), WindowEventKind::FocusGained);

    // The focus lost to another program while a popup of ours was open was lost for real.
    EXPECT_EQ(focus.focus_out(FocusTarget::OwnGrab), std::nullopt);
    EXPECT_EQ(focus.focus_out(FocusTarget::Elsewhere), WindowEventKind::FocusLost);
    EXPECT_EQ(focus.focus_in(), WindowEventKind::FocusGained);
}

}
