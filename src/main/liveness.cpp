#include "main/liveness.h"

#include <optional>
#include <string>
#include <thread>

#include "base/diagnostics.h"
#include "main/names.h"
#include "main/navigation.h"
#include "main/server.h"
#include "main/states.h"

namespace shell {

namespace {

// Now minus the instant; zero when the clock is behind it, so a stray instant never reads as silence.
std::chrono::nanoseconds elapsed_since(TimePoint instant, TimePoint now)
{
    if (now <= instant)
        return std::chrono::nanoseconds::zero();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - instant);
}

void write_reload_notice(url::Url const& target)
{
    base::write_diagnostic_line(std::string(RELOAD_NOTICE) + target.serialize());
}

// The program's own pages, served from its embedded assets: the start page and its server form.
bool shows_own_page(platform::Window& window)
{
    auto current = window.current_url();
    if (!current)
        return false;
    auto parsed = url::parse(*current);
    return parsed && parsed->scheme == INTERNAL_SCHEME;
}

// The page left a probe unanswered for too long: load it again, at most once per interval.
void reload_unresponsive_page(platform::App& app, Liveness& liveness)
{
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;

    // The interval counts whole seconds only, so 44.9 s is still too early. A reload held back here
    // leaves the probe outstanding, and the next round tries again.
    bool allowed = liveness.last_reload.with_lock([&](std::optional<TimePoint>& last_reload) {
        auto now = app.clock().now();
        if (last_reload) {
            auto since = std::chrono::floor<std::chrono::seconds>(elapsed_since(*last_reload, now));
            if (since <= RELOAD_INTERVAL - std::chrono::seconds(1))
                return false;
        }
        last_reload = now;
        return true;
    });
    if (!allowed)
        return;

    // From this thread the current URL comes from the main thread; no lock is held while we wait.
    auto target = reload_target(app, *window);
    write_reload_notice(target);
    // A failed navigation still counts as the reload: the page gets a fresh silence either way.
    (void)window->navigate(target);

    // The clock is read after the navigation, so the time it took does not count as silence.
    auto now = app.clock().now();
    liveness.last_alive.set(now);
    liveness.probe_sent.set(std::nullopt);
}

}

void send_alive_probe(platform::App& app)
{
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    auto& liveness = app.states().state<Liveness>();
    liveness.probe_sent.with_lock([&](std::optional<TimePoint>& probe_sent) {
        // A probe that is already out keeps its instant, so sending the script again does not give the
        // page more time to answer.
        if (!probe_sent)
            probe_sent = app.clock().now();
        // Posting the script does not wait for the main thread, so holding the lock here cannot deadlock;
        // it keeps the instant and the script together. A failure to post is dropped.
        (void)window->evaluate_script(std::string(ALIVE_PROBE_SCRIPT));
    });
}

void watchdog_cycle(platform::App& app)
{
    // The window is looked up anew every round; a hidden, minimized or missing one freezes the
    // watchdog while the elapsed times keep growing.
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    auto visible = window->is_visible();
    if (visible.is_error() || !visible.value())
        return;
    // A window whose state cannot be had is treated as on screen.
    auto minimized = window->is_minimized();
    if (minimized.is_ok() && minimized.value())
        return;

    auto& liveness = app.states().state<Liveness>();
    // Each field is copied out under its own lock, one after the other; the round then works on
    // these snapshots.
    if (!liveness.armed.get())
        return;
    // The start page is left alone: it never answers a probe, since it checks the server and retries
    // by itself, and its server form holds what the user is typing, which a reload would wipe. It
    // stands in for the sign of life instead, so the page it leads to starts with a fresh silence
    // rather than with a probe that was overdue before it showed. From this thread the URL comes from
    // the main thread; no lock is held meanwhile.
    if (shows_own_page(*window)) {
        liveness.last_alive.set(app.clock().now());
        liveness.probe_sent.set(std::nullopt);
        return;
    }
    // Not kept across the rounds: the next round looks the window up again.
    window.reset();
    auto probe_sent = liveness.probe_sent.get();
    auto silence = liveness.last_alive.with_lock([&](TimePoint const& last_alive) {
        return elapsed_since(last_alive, app.clock().now());
    });

    if (!probe_sent) {
        if (silence > ALIVE_TIMEOUT)
            send_alive_probe(app);
        return;
    }
    // While a probe is out only its age matters, not the silence.
    if (elapsed_since(*probe_sent, app.clock().now()) > PROBE_TIMEOUT)
        reload_unresponsive_page(app, liveness);
}

void run_liveness_watchdog(platform::App& app)
{
    for (;;) {
        // The sleep opens every round, so the first check comes a tick after start-up; the time a
        // round takes adds to the period.
        std::this_thread::sleep_for(WATCHDOG_TICK);
        watchdog_cycle(app);
    }
}

void start_liveness_watchdog(platform::App& app)
{
    // The application handle lives until the process ends, and so does this thread.
    app.start_thread([&app] { run_liveness_watchdog(app); });
}

void reset_liveness_after_menu_reload(platform::App& app)
{
    auto* liveness = app.states().try_state<Liveness>();
    if (!liveness)
        return;
    // The caller has navigated already; the clock is read after that, as for the watchdog's reload.
    auto now = app.clock().now();
    liveness->last_alive.set(now);
    liveness->probe_sent.set(std::nullopt);
}

}
