/*
 * Tests the window-button diagnostics. Two number formatters are checked first: the shortest
 * decimal text, which has no exponent, and text with exactly two decimals. The report builder
 * turns a button layout, given in the platform's bottom-up coordinates, into lines measured from
 * the top-left. Last, the diagnostics only start a thread when the debug variable is present. That
 * thread sleeps three times and posts a report task to the main thread after each sleep, and every
 * task holds the window handle until it runs.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "main/traffic_debug.h"

namespace {

using Lines = std::vector<std::string>;
using platform::LogicalRect;
using platform::WindowButtonLayout;

// A rectangle given as the report reads it (from the top-left corner), turned into the window's
// bottom-up coordinates in which the platform answers.
LogicalRect from_top(double frame_height, double left, double top, double width, double height)
{
    // Flips the y axis. For example, with a frame height of 860, a top of 22.75 and a height of
    // 16, the bottom edge is at 860 - 22.75 - 16 = 821.25.
    return { left, frame_height - top - height, width, height };
}

WindowButtonLayout main_window_layout()
{
    WindowButtonLayout layout;
    layout.frame = { 1360, 860 };
    layout.scale_factor = 2;
    // The three buttons share a size and a top and sit 20 points apart.
    layout.close = from_top(860, 13, 22.75, 14, 16);
    layout.minimize = from_top(860, 33, 22.75, 14, 16);
    layout.maximize = from_top(860, 53, 22.75, 14, 16);
    return layout;
}

Lines main_window_report()
{
    // Each centre is the printed box's left plus half its width and top plus half its height:
    // close is 13 + 7 = 20 and 22.75 + 8 = 30.75.
    return {
        "[traffic] window 1360x860 pt \u00B7 scale 2",
        "[traffic] close: left=13.00 top=22.75 w=14.00 h=16.00 center=(20.00,30.75)",
        "[traffic] miniaturize: left=33.00 top=22.75 w=14.00 h=16.00 center=(40.00,30.75)",
        "[traffic] zoom: left=53.00 top=22.75 w=14.00 h=16.00 center=(60.00,30.75)",
    };
}

std::string joined(Lines const& lines)
{
    // Ends every line with a newline, matching what the posted tasks write to stderr.
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

TEST(TrafficNumbers, shortest_text_has_no_exponent_and_whole_numbers_no_point)
{
    struct Case {
        double value;
        std::string_view expected;
    };
    // 0.1 + 0.2 is not exactly 0.3, so the shortest text that reads back to the same double needs
    // 17 significant digits.
    static constexpr Case cases[] = {
        { 1360, "1360" },
        { 2, "2" },
        { 22.75, "22.75" },
        { 1.25, "1.25" },
        { 0.1 + 0.2, "0.30000000000000004" },
        // Where a general format would switch to an exponent.
        { 1e21, "1000000000000000000000" },
        { 1e-7, "0.0000001" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(shell::shortest_decimal_text(c.value), c.expected);
    }
}

TEST(TrafficNumbers, two_decimals_are_always_written)
{
    struct Case {
        double value;
        std::string_view expected;
    };
    // Rounds to two places: 2/3 becomes 0.67, and 13 is padded to 13.00.
    static constexpr Case cases[] = {
        { 13, "13.00" },
        { 22.75, "22.75" },
        { 2.0 / 3.0, "0.67" },
        { 836.255, "836.25" }, // the double lies just below the half
        { 1e21, "1000000000000000000000.00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(shell::two_decimals_text(c.value), c.expected);
    }
}

TEST(TrafficReport, window_line_then_buttons_measured_from_the_top)
{
    EXPECT_EQ(shell::window_button_report(main_window_layout()), main_window_report());
}

TEST(TrafficReport, fractional_frame_and_scale_and_centres_from_the_printed_box)
{
    WindowButtonLayout layout;
    layout.frame = { 1360.5, 860.25 };
    layout.scale_factor = 1.25;
    layout.close = from_top(860.25, 12.5, 22.75, 13.5, 15.25);
    // The centre y is 22.75 + 15.25 / 2 = 30.375, printed as 30.38. The frame and the scale use
    // the shortest text, while the boxes use two decimals.
    EXPECT_EQ(shell::window_button_report(layout), (Lines {
        "[traffic] window 1360.5x860.25 pt \u00B7 scale 1.25",
        "[traffic] close: left=12.50 top=22.75 w=13.50 h=15.25 center=(19.25,30.38)",
    }));
}

TEST(TrafficReport, a_missing_button_leaves_out_only_its_line)
{
    auto layout = main_window_layout();
    layout.minimize.reset();
    auto expected = main_window_report();
    // Index 2 is the minimize line, after the window line and close.
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(shell::window_button_report(layout), expected);

    layout.close.reset();
    layout.maximize.reset();
    // With no buttons, only the window line is left.
    EXPECT_EQ(shell::window_button_report(layout), (Lines { main_window_report().front() }));
}

class TrafficDiagnostics : public ::testing::Test {
protected:
    TrafficDiagnostics()
    {
        main = app.add_window("main");
        main->set_window_button_layout(main_window_layout());
    }

    // Records each wait in the app's event log, between the posts it separates.
    shell::TrafficSleep recording_sleep()
    {
        // Does not wait; it only logs the duration, so the thread body runs at once and in order
        // with its posts.
        return [this](std::chrono::nanoseconds duration) {
            app.event_log().add("sleep " + std::to_string(duration.count()) + "ns");
        };
    }

    std::string run_posted_tasks()
    {
        // The report is written to stderr by the posted tasks, so it is captured while they run.
        testing::internal::CaptureStderr();
        app.run_main_thread_tasks();
        return testing::internal::GetCapturedStderr();
    }

    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
};

TEST_F(TrafficDiagnostics, switched_on_by_presence_alone)
{
    struct Case {
        char const* name;
        std::optional<std::string> value;
        std::size_t threads;
    };
    // Only presence counts: an empty value and bytes that are not text each start the thread.
    Case const cases[] = {
        { "absent", std::nullopt, 0 },
        { "empty", "", 1 },
        { "text", "1", 1 },
        { "not text", std::string("\xff\xfe", 2), 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            app.set_environment_variable("TENRU_TRAFFIC_DEBUG", *c.value);
        else
            app.unset_environment_variable("TENRU_TRAFFIC_DEBUG");
        // The handle's use count shows whether the started thread kept a copy of the window.
        auto handles_before = main.use_count();
        shell::start_window_button_diagnostics(app, main, recording_sleep());
        auto threads = app.take_started_threads();
        EXPECT_EQ(threads.size(), c.threads);
        // Off, the handle is let go of at once; on, the thread holds it.
        EXPECT_EQ(main.use_count(), handles_before + static_cast<long>(c.threads));
    }
}

TEST_F(TrafficDiagnostics, three_reports_each_after_one_interval_then_the_handle_is_released)
{
    app.set_environment_variable("TENRU_TRAFFIC_DEBUG", "");
    auto handles_before = main.use_count();
    shell::start_window_button_diagnostics(app, main, recording_sleep());
    auto threads = app.take_started_threads();
    ASSERT_EQ(threads.size(), 1u);
    // Clears the setup entries so that only the thread's own sleeps and posts are compared.
    app.event_log().clear();

    // Runs the thread's body on the test thread.
    threads.front()();

    // 1500000000 ns is the 1.5 s interval before each of the three reports.
    EXPECT_EQ(app.events(), (Lines {
        "sleep 1500000000ns", "run_on_main_thread",
        "sleep 1500000000ns", "run_on_main_thread",
        "sleep 1500000000ns", "run_on_main_thread",
    }));
    // The thread has ended and let go of its handle; only the posted tasks still hold one each.
    EXPECT_EQ(main.use_count(), handles_before + 3);
    // The three tasks wait until the main-thread queue is run.
    EXPECT_EQ(app.pending_main_thread_tasks(), 3u);

    // A hidden window is still reported: it exists, only off screen.
    main->hide();
    auto report = joined(main_window_report());
    EXPECT_EQ(run_posted_tasks(), report + report + report);
    // Running the tasks releases their handles, bringing the count back to where it started.
    EXPECT_EQ(main.use_count(), handles_before);
}

TEST_F(TrafficDiagnostics, a_window_that_cannot_answer_writes_not_even_the_window_line)
{
    // The layout query fails, and the thread body is called directly: it still posts three tasks,
    // but none of them writes anything.
    main->set_window_button_layout(base::err(std::string("the window is gone")));
    shell::traffic_debug_thread(app, main, recording_sleep());
    EXPECT_EQ(app.pending_main_thread_tasks(), 3u);
    EXPECT_EQ(run_posted_tasks(), "");
}

}
