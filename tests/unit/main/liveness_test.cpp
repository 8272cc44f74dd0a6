#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "fake/test_support.h"
#include "main/commands.h"
#include "main/liveness.h"
#include "main/states.h"

namespace {

using fake::parsed;

using namespace std::chrono_literals;
using shell::TimePoint;

constexpr std::string_view ENTRY_URL = "http://127.0.0.1:8899/";
// On the entry page's host and port, so the reload keeps the page the window shows.
constexpr std::string_view CURRENT_URL = "http://127.0.0.1:8899/room/3";
constexpr std::string_view RELOAD_LINE = "화면이 응답하지 않아 다시 불러옵니다: http://127.0.0.1:8899/room/3\n";

// What the watchdog did over a stretch of simulated time, in seconds since the test began.
struct Seen {
    std::vector<int> probes;
    std::vector<int> reloads;
    std::string written;
};

class Watchdog : public ::testing::Test {
protected:
    Watchdog()
    {
        app.states().manage(std::make_shared<shell::Liveness>(app.clock().now()));
        app.states().manage(std::make_shared<shell::CustomServer>());
        app.states().manage(std::make_shared<shell::AppUrl>(parsed(ENTRY_URL)));
        main = add_main();
    }

    std::shared_ptr<fake::FakeWindow> add_main()
    {
        auto window = app.add_window("main");
        window->set_current_url(std::string(CURRENT_URL));
        return window;
    }

    shell::Liveness& liveness() { return app.states().state<shell::Liveness>(); }
    TimePoint now() const { return app.clock().now(); }

    // The page calls the command through the dispatcher, as the bridge hands it over.
    void page_alive()
    {
        auto call = fake::page_call(app, main, "alive");
        auto answer = fake::capture_reply(call);
        ASSERT_TRUE(shell::dispatch_command(call));
        ASSERT_TRUE(answer->resolved);
    }

    // One round of the watchdog with what it writes to standard error.
    std::string cycle()
    {
        testing::internal::CaptureStderr();
        shell::watchdog_cycle(app);
        return testing::internal::GetCapturedStderr();
    }

    // Simulated seconds: every second the page may act, and every WATCHDOG_TICK a round follows.
    Seen run_for(int seconds, std::function<void(int second)> const& page = {})
    {
        Seen seen;
        for (int i = 0; i < seconds; ++i) {
            app.clock().advance(1s);
            ++m_second;
            if (page)
                page(m_second);
            if (m_second % shell::WATCHDOG_TICK.count() != 0)
                continue;
            auto scripts = main->scripts().size();
            auto navigations = main->navigations().size();
            seen.written += cycle();
            if (main->scripts().size() > scripts)
                seen.probes.push_back(m_second);
            if (main->navigations().size() > navigations)
                seen.reloads.push_back(m_second);
        }
        return seen;
    }

    fake::FakeApp app;
    std::shared_ptr<fake::FakeWindow> main;
    int m_second { 0 };
};

TEST_F(Watchdog, page_that_never_called_alive_is_left_alone)
{
    auto seen = run_for(3600);
    EXPECT_TRUE(seen.probes.empty());
    EXPECT_TRUE(seen.reloads.empty());
    EXPECT_TRUE(main->calls().empty());
}

TEST_F(Watchdog, page_calling_alive_more_often_than_the_timeout_is_never_probed)
{
    auto seen = run_for(600, [&](int second) {
        if (second % 29 == 1)
            page_alive();
    });
    EXPECT_TRUE(seen.probes.empty());
    EXPECT_TRUE(seen.reloads.empty());
}

TEST_F(Watchdog, silent_page_is_probed_then_reloaded_then_probed_again)
{
    page_alive();
    auto seen = run_for(100);
    // The round at 30 s finds exactly 30 s of silence and waits; the probe is 5 s old at 40 s.
    EXPECT_EQ(seen.probes, (std::vector<int> { 35, 80 }));
    // The second reload comes 45 whole seconds after the first, which is just enough.
    EXPECT_EQ(seen.reloads, (std::vector<int> { 45, 90 }));
    EXPECT_EQ(seen.written, std::string(RELOAD_LINE) + std::string(RELOAD_LINE));
    for (auto const& script : main->scripts())
        EXPECT_EQ(script, shell::ALIVE_PROBE_SCRIPT);
    // After the reload the armed watchdog keeps watching the new page.
    EXPECT_TRUE(liveness().armed.get());
}

TEST_F(Watchdog, answered_probe_causes_no_reload)
{
    page_alive();
    auto seen = run_for(100, [&](int second) {
        // The page answers each probe two seconds after the round that sent it.
        if (liveness().probe_sent.get() && second % 5 == 2)
            page_alive();
    });
    EXPECT_EQ(seen.probes, (std::vector<int> { 35, 70 }));
    EXPECT_TRUE(seen.reloads.empty());
    EXPECT_EQ(seen.written, "");
    EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);
}

TEST_F(Watchdog, silence_and_probe_age_must_exceed_their_timeouts)
{
    struct Case {
        std::string_view name;
        std::chrono::nanoseconds silence;
        std::optional<std::chrono::nanoseconds> probe_age;
        bool probes;
        bool reloads;
    };
    Case const cases[] {
        // The test is "more than": the timeout itself is not enough, one nanosecond more is.
        { "silence of exactly 30 s", 30s, std::nullopt, false, false },
        { "silence of 30 s and 1 ns", 30s + 1ns, std::nullopt, true, false },
        // A sign of life stamped after now reads as no silence at all.
        { "clock behind the last sign of life", -1h, std::nullopt, false, false },
        { "probe of exactly 8 s", 1h, 8s, false, false },
        { "probe of 8 s and 1 ns", 1h, 8s + 1ns, false, true },
        // While a probe is out the silence is not looked at: no second probe, and a reload even
        // though the page spoke just now.
        { "young probe, long silence", 1h, 1s, false, false },
        { "old probe, no silence", 0s, 9s, false, true },
        { "clock behind the probe", 1h, -1h, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        main = add_main();
        liveness().armed.set(true);
        liveness().last_reload.set(std::nullopt);
        liveness().last_alive.set(now() - c.silence);
        auto probe_sent = c.probe_age ? std::optional(now() - *c.probe_age) : std::nullopt;
        liveness().probe_sent.set(probe_sent);

        auto written = cycle();
        EXPECT_EQ(main->scripts().size(), c.probes ? 1u : 0u);
        EXPECT_EQ(main->navigations().size(), c.reloads ? 1u : 0u);
        EXPECT_EQ(written, c.reloads ? RELOAD_LINE : "");
        if (c.probes) {
            EXPECT_EQ(liveness().probe_sent.get(), now());
        } else if (!c.reloads) {
            EXPECT_EQ(liveness().probe_sent.get(), probe_sent);
        }
    }
}

TEST_F(Watchdog, reload_writes_the_line_loads_the_target_and_starts_a_new_silence)
{
    // A failed navigation counts as a reload all the same.
    for (bool navigation_fails : { false, true }) {
        SCOPED_TRACE(navigation_fails ? "navigation fails" : "navigation succeeds");
        main = add_main();
        main->set_failing("navigate", navigation_fails);
        liveness().armed.set(true);
        liveness().last_reload.set(std::nullopt);
        liveness().probe_sent.set(now() - 9s);
        liveness().last_alive.set(now() - 1h);

        EXPECT_EQ(cycle(), RELOAD_LINE);
        EXPECT_EQ(main->calls(), (std::vector<std::string> { "navigate " + std::string(CURRENT_URL) }));
        EXPECT_EQ(liveness().last_alive.get(), now());
        EXPECT_EQ(liveness().last_reload.get(), now());
        EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);
        EXPECT_TRUE(liveness().armed.get());
        app.clock().advance(1h);
    }

    // A page elsewhere is replaced by the entry page.
    main = add_main();
    main->set_current_url("https://elsewhere.example/");
    liveness().probe_sent.set(now() - 9s);
    EXPECT_EQ(cycle(), "화면이 응답하지 않아 다시 불러옵니다: http://127.0.0.1:8899/\n");
    EXPECT_EQ(main->navigations().back().serialize(), ENTRY_URL);
}

// The start page's server form holds what the user typed, and the page checks its server by itself.
TEST_F(Watchdog, start_page_is_never_probed_or_reloaded_and_the_next_page_gets_a_fresh_silence)
{
    page_alive();
    // The View menu's server switch: the remote page had armed the watchdog and left a probe out.
    liveness().probe_sent.set(now() - 9s);
    main->set_current_url("tenru://localhost/index.html?server=1");
    auto on_form = run_for(600);
    EXPECT_TRUE(on_form.probes.empty());
    EXPECT_TRUE(on_form.reloads.empty());
    EXPECT_EQ(on_form.written, "");
    EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);
    EXPECT_TRUE(liveness().armed.get());

    // The form moves the window to the chosen server: its page has the whole silence before a probe,
    // and is watched as usual from then on.
    main->set_current_url("https://company.example/app");
    auto after = run_for(50);
    EXPECT_EQ(after.probes, (std::vector<int> { 635 }));
    EXPECT_EQ(after.reloads, (std::vector<int> { 645 }));
}

TEST_F(Watchdog, only_the_programs_own_pages_are_spared_the_reload)
{
    struct Case {
        std::optional<std::string> current;
        bool reloads;
    };
    Case const cases[] {
        { "tenru://localhost/index.html", false },
        { "tenru://localhost/index.html?server=1", false },
        { "http://127.0.0.1:8899/room/3", true },
        // A page named like the asset host is someone else's.
        { "https://localhost/index.html", true },
        { "about:blank", true },
        // No address to be had: the page is reloaded with the entry page, as before.
        { std::nullopt, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.current.value_or("(none)"));
        main = add_main();
        main->set_current_url(c.current);
        liveness().armed.set(true);
        liveness().last_reload.set(std::nullopt);
        liveness().last_alive.set(now() - 1h);
        liveness().probe_sent.set(now() - 9s);

        auto written = cycle();
        EXPECT_EQ(main->navigations().size(), c.reloads ? 1u : 0u);
        EXPECT_EQ(written.empty(), !c.reloads);
        if (!c.reloads) {
            // No reload is counted, and the own page stands in for the sign of life.
            EXPECT_EQ(liveness().last_reload.get(), std::nullopt);
            EXPECT_EQ(liveness().last_alive.get(), now());
            EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);
        }
        app.clock().advance(1h);
    }
}

TEST_F(Watchdog, reload_interval_counts_whole_seconds)
{
    struct Case {
        std::string_view name;
        std::optional<std::chrono::nanoseconds> since_last_reload;
        bool reloads;
    };
    Case const cases[] {
        { "no reload yet", std::nullopt, true },
        // 44.999999999 s has 44 whole seconds: too early.
        { "44 s and 999999999 ns", 44s + 999999999ns, false },
        { "exactly 45 s", 45s, true },
        { "clock behind the last reload", -1h, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        main = add_main();
        liveness().armed.set(true);
        auto probe_sent = now() - 9s;
        liveness().probe_sent.set(probe_sent);
        auto last_reload = c.since_last_reload ? std::optional(now() - *c.since_last_reload) : std::nullopt;
        liveness().last_reload.set(last_reload);
        auto last_alive = now() - 1h;
        liveness().last_alive.set(last_alive);

        auto written = cycle();
        EXPECT_EQ(main->navigations().size(), c.reloads ? 1u : 0u);
        if (c.reloads) {
            EXPECT_EQ(written, RELOAD_LINE);
            EXPECT_EQ(liveness().last_reload.get(), now());
        } else {
            // Held back: nothing changes, the probe stays out for the next round.
            EXPECT_EQ(written, "");
            EXPECT_EQ(liveness().last_reload.get(), last_reload);
            EXPECT_EQ(liveness().probe_sent.get(), probe_sent);
            EXPECT_EQ(liveness().last_alive.get(), last_alive);
        }
    }
}

TEST_F(Watchdog, reload_held_back_by_the_interval_comes_in_a_later_round)
{
    page_alive();
    ASSERT_EQ(run_for(45).reloads, (std::vector<int> { 45 }));

    // A focus probe just after the reload is overdue long before the interval has passed.
    std::optional<TimePoint> focus_probe;
    auto seen = run_for(50, [&](int second) {
        if (second == 46) {
            shell::send_alive_probe(app);
            focus_probe = liveness().probe_sent.get();
        }
        // The rounds that hold the reload back keep the probe and its instant.
        if (second == 89) {
            EXPECT_EQ(liveness().probe_sent.get(), focus_probe);
        }
    });
    EXPECT_EQ(seen.reloads, (std::vector<int> { 90 }));
    EXPECT_TRUE(seen.probes.empty());
    EXPECT_EQ(seen.written, RELOAD_LINE);
}

TEST_F(Watchdog, hidden_minimized_or_missing_window_pauses_the_watchdog)
{
    struct Case {
        std::string_view name;
        std::function<void(fake::FakeWindow&)> arrange;
        bool acts;
    };
    Case const cases[] {
        { "visible", [](fake::FakeWindow&) {}, true },
        { "hidden", [](fake::FakeWindow& window) { window.set_visible(false); }, false },
        { "visibility unknown", [](fake::FakeWindow& window) { window.set_visible_error("gone"); }, false },
        { "minimized", [](fake::FakeWindow& window) { window.set_minimized(true); }, false },
        // A window whose state cannot be had counts as not minimized.
        { "minimized state unknown", [](fake::FakeWindow& window) { window.set_minimized_error("gone"); }, true },
        { "missing", [this](fake::FakeWindow&) { app.remove_window("main"); }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        main = add_main();
        c.arrange(*main);
        liveness().armed.set(true);
        liveness().last_reload.set(std::nullopt);
        liveness().probe_sent.set(std::nullopt);
        liveness().last_alive.set(now() - 31s);

        // A silent page: probed only when the watchdog acts.
        EXPECT_EQ(cycle(), "");
        EXPECT_EQ(main->scripts().size(), c.acts ? 1u : 0u);

        // An overdue probe: reloaded only when the watchdog acts.
        liveness().probe_sent.set(now() - 9s);
        EXPECT_EQ(cycle(), c.acts ? RELOAD_LINE : "");
        EXPECT_EQ(main->navigations().size(), c.acts ? 1u : 0u);
    }
}

TEST_F(Watchdog, probe_overdue_while_hidden_reloads_in_the_first_round_after_showing)
{
    page_alive();
    auto probed = run_for(35);
    ASSERT_EQ(probed.probes, (std::vector<int> { 35 }));

    main->hide();
    auto hidden = run_for(300);
    EXPECT_TRUE(hidden.probes.empty());
    EXPECT_TRUE(hidden.reloads.empty());

    main->show();
    auto shown = run_for(5);
    EXPECT_EQ(shown.reloads, (std::vector<int> { 340 }));
    EXPECT_EQ(shown.written, RELOAD_LINE);
}

TEST_F(Watchdog, alive_after_showing_again_prevents_the_overdue_reload)
{
    page_alive();
    ASSERT_EQ(run_for(35).probes, (std::vector<int> { 35 }));
    main->set_minimized(true);
    ASSERT_TRUE(run_for(60).reloads.empty());

    main->set_minimized(false);
    // The focus probe reaches the page on its way back, and the page answers before the next round.
    shell::send_alive_probe(app);
    page_alive();
    auto seen = run_for(5);
    EXPECT_TRUE(seen.reloads.empty());
    EXPECT_TRUE(seen.probes.empty());
}

TEST_F(Watchdog, menu_reload_restarts_the_silence_and_leaves_the_reload_interval)
{
    auto last_reload = now() - 10s;
    liveness().last_reload.set(last_reload);
    liveness().probe_sent.set(now() - 20s);
    liveness().last_alive.set(now() - 1h);

    shell::reset_liveness_after_menu_reload(app);
    EXPECT_EQ(liveness().last_alive.get(), now());
    EXPECT_EQ(liveness().probe_sent.get(), std::nullopt);
    EXPECT_EQ(liveness().last_reload.get(), last_reload);
    // A reload from the menu does not arm the watchdog.
    EXPECT_FALSE(liveness().armed.get());
    // The reset itself asks nothing of the window; the menu has navigated already.
    EXPECT_TRUE(main->calls().empty());

    // Without the record there is nothing to reset.
    fake::FakeApp bare;
    bare.add_window("main");
    shell::reset_liveness_after_menu_reload(bare);
    EXPECT_FALSE(bare.states().is_managed<shell::Liveness>());
}

TEST_F(Watchdog, menu_reload_during_a_probe_starts_the_schedule_again)
{
    page_alive();
    auto seen = run_for(44, [&](int second) {
        if (second == 36)
            shell::reset_liveness_after_menu_reload(app);
    });
    // Probed at 35, reset at 36: the silence starts again and the probe is gone.
    EXPECT_EQ(seen.probes, (std::vector<int> { 35 }));
    EXPECT_TRUE(seen.reloads.empty());
    seen = run_for(40);
    // 36 + 30 is first exceeded at 70; that probe is overdue at 80 and nothing holds the reload back.
    EXPECT_EQ(seen.probes, (std::vector<int> { 70 }));
    EXPECT_EQ(seen.reloads, (std::vector<int> { 80 }));
}

TEST_F(Watchdog, starts_one_thread_and_asks_nothing_at_start)
{
    shell::start_liveness_watchdog(app);
    EXPECT_EQ(app.started_thread_count(), 1u);
    auto events = app.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "start_thread"), 1);
    EXPECT_TRUE(main->calls().empty());
}

TEST(WatchdogWithoutRecord, missing_liveness_record_is_a_programming_error)
{
    fake::FakeApp app;
    app.add_window("main");
    EXPECT_DEATH(shell::watchdog_cycle(app), "");
}

}
