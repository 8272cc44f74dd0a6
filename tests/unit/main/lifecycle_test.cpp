/*
 * Tests the shell's window lifecycle handlers against a fake app that has a main window and a
 * preview window. They cover four paths: bringing main forward on a second launch, the Reopen run
 * event, close requests on main that hide the window instead of closing it, and focus-gained
 * events that send a liveness probe. The fixture registers a Liveness record stamped with the fake
 * clock's current instant. Each test then reads what the handlers left behind: the fake windows'
 * recorded calls and scripts, and the record's fields.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "main/lifecycle.h"
#include "main/liveness.h"
#include "main/states.h"

namespace {

using Calls = std::vector<std::string>;
using platform::RunEventKind;
using platform::WindowEventKind;

// Members are built in declaration order, so the constructor body can use app, and main and
// preview are set only there.
class Lifecycle : public ::testing::Test {
protected:
    Lifecycle()
    {
        // The record is registered up front so that focus and probe handlers find it; the focus
        // test further down uses a separate bare app to cover its absence.
        app.states().manage(std::make_shared<shell::Liveness>(app.clock().now()));
        main = app.add_window("main");
        preview = app.add_window("preview");
    }

    shell::Liveness& liveness() { return app.states().state<shell::Liveness>(); }

    // The event is handed over by reference and returned, so a caller can read close_cancelled as
    // the handler left it.
    platform::WindowEvent send(fake::FakeWindow& window, WindowEventKind kind)
    {
        platform::WindowEvent event { kind };
        shell::handle_window_event(window, event);
        return event;
    }

    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
    std::shared_ptr<fake::FakeWindow> preview;
};

// The launch arguments and working directory play no part; main gets exactly three calls in this
// order, and the preview is never touched.
TEST_F(Lifecycle, second_launch_shows_unminimizes_and_focuses_main)
{
    main->set_minimized(true);
    main->set_visible(false);
    shell::focus_main_window(app, { "--ignored" }, "/somewhere");
    EXPECT_EQ(main->calls(), (Calls { "show", "unminimize", "set_focus" }));
    EXPECT_TRUE(preview->calls().empty());
    EXPECT_TRUE(*main->is_visible());
    EXPECT_FALSE(*main->is_minimized());
}

// A failing step is still recorded and the later steps still run; Reopen differs from a second
// launch only in leaving out unminimize.
TEST_F(Lifecycle, failed_window_steps_do_not_stop_the_others)
{
    main->set_failing("show");
    main->set_failing("unminimize");
    shell::focus_main_window(app, {}, "");
    EXPECT_EQ(main->calls(), (Calls { "show", "unminimize", "set_focus" }));

    main->clear_calls();
    shell::handle_run_event(app, { RunEventKind::Reopen });
    EXPECT_EQ(main->calls(), (Calls { "show", "set_focus" }));
}

// The fixture still holds the removed window, so an empty call list shows that neither handler
// found it through the app.
TEST_F(Lifecycle, without_main_window_second_launch_and_reopen_do_nothing)
{
    app.remove_window("main");
    shell::focus_main_window(app, {}, "");
    shell::handle_run_event(app, { RunEventKind::Reopen, false });
    EXPECT_TRUE(main->calls().empty());
    EXPECT_TRUE(preview->calls().empty());
}

// Each non-Reopen kind is checked on its own; the cast names the failing kind in the message.
TEST_F(Lifecycle, only_reopen_brings_main_back_without_unminimizing)
{
    for (auto kind : { RunEventKind::Ready, RunEventKind::ExitRequested, RunEventKind::Exit, RunEventKind::Other }) {
        shell::handle_run_event(app, { kind, false });
        EXPECT_TRUE(main->calls().empty()) << static_cast<int>(kind);
    }
    main->set_minimized(true);
    // Whether some window is visible is not looked at.
    shell::handle_run_event(app, { RunEventKind::Reopen, true });
    EXPECT_EQ(main->calls(), (Calls { "show", "set_focus" }));
}

// Even a minimized main gets only hide, and the app still returns the same window object
// afterwards.
TEST_F(Lifecycle, closing_main_hides_it_and_keeps_it)
{
    main->set_minimized(true);
    auto event = send(*main, WindowEventKind::CloseRequested);
    EXPECT_TRUE(event.close_cancelled);
    EXPECT_EQ(main->calls(), (Calls { "hide" }));
    EXPECT_EQ(app.window("main"), main);

    // Reopen brings the same window back without loading anything.
    shell::handle_run_event(app, { RunEventKind::Reopen });
    EXPECT_TRUE(*main->is_visible());
    EXPECT_TRUE(main->navigations().empty());

    main->clear_calls();
    // The close stays cancelled even when hide fails.
    main->set_failing("hide");
    EXPECT_TRUE(send(*main, WindowEventKind::CloseRequested).close_cancelled);
}

// With the watchdog armed, a focus event on any window other than main must still send no probe.
TEST_F(Lifecycle, other_windows_and_other_events_are_left_alone)
{
    liveness().armed.set(true);
    EXPECT_FALSE(send(*preview, WindowEventKind::CloseRequested).close_cancelled);
    send(*preview, WindowEventKind::FocusGained);
    EXPECT_TRUE(preview->calls().empty());

    // Window labels compare exactly, so "Main" is treated as a foreign window.
    auto near_miss = app.add_window("Main");
    EXPECT_FALSE(send(*near_miss, WindowEventKind::CloseRequested).close_cancelled);
    send(*near_miss, WindowEventKind::FocusGained);

    for (auto kind : { WindowEventKind::FocusLost, WindowEventKind::Resized, WindowEventKind::Moved, WindowEventKind::Destroyed,
             WindowEventKind::ScaleChanged, WindowEventKind::FilesDropped, WindowEventKind::ThemeChanged }) {
        EXPECT_FALSE(send(*main, kind).close_cancelled) << static_cast<int>(kind);
    }
    EXPECT_TRUE(main->calls().empty());
    EXPECT_TRUE(near_miss->calls().empty());
    EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);
}

// Without the armed flag, focus sends nothing and leaves probe_sent empty.
TEST_F(Lifecycle, focus_probes_only_an_armed_page)
{
    send(*main, WindowEventKind::FocusGained);
    EXPECT_TRUE(main->scripts().empty());
    EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);

    liveness().armed.set(true);
    auto first = app.clock().now();
    send(*main, WindowEventKind::FocusGained);
    EXPECT_EQ(main->scripts(), (Calls { "window.__tenruAlive && window.__tenruAlive()" }));
    EXPECT_EQ(liveness().probe_sent.get(), first);

    // A probe that is out keeps its instant; the script is sent again.
    app.clock().advance(std::chrono::seconds(3));
    send(*main, WindowEventKind::FocusGained);
    EXPECT_EQ(main->scripts().size(), 2u);
    EXPECT_EQ(liveness().probe_sent.get(), first);
}

// An app with no Liveness record at all: a focus event must neither touch the window nor fail.
TEST_F(Lifecycle, focus_without_liveness_state_does_nothing)
{
    fake::FakeApp bare;
    auto window = bare.add_window("main");
    platform::WindowEvent event { WindowEventKind::FocusGained };
    shell::handle_window_event(*window, event);
    EXPECT_TRUE(window->calls().empty());
}

// With main removed, send_alive_probe leaves probe_sent empty, so no probe counts as out.
TEST_F(Lifecycle, probe_needs_the_main_window)
{
    app.remove_window("main");
    shell::send_alive_probe(app);
    EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);

    // A failed post still marks the probe as sent.
    main = app.add_window("main");
    main->set_failing("evaluate_script");
    shell::send_alive_probe(app);
    EXPECT_EQ(liveness().probe_sent.get(), app.clock().now());
}

}
