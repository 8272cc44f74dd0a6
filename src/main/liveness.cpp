#include "main/liveness.h"

#include <optional>
#include <string>

#include "main/states.h"

namespace shell {

void send_alive_probe(platform::App& app)
{
    auto window = app.window("main");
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

// FIXME: The liveness watchdog thread comes later; until then an armed page is probed only on focus.
void start_liveness_watchdog(platform::App&)
{
}

}
