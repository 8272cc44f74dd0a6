/*
 * Times one page call through shell::dispatch_command, using a window and an application whose
 * overrides do almost nothing, so the figures show the dispatcher itself. Bench registers the two
 * shared states the commands read, a Liveness stamped with the app clock's current time and a
 * CustomServer, and then makes a window that refers back to the app. run_command builds a fresh
 * PageCall for each iteration, with a reply that counts its answers. After the loop it checks that
 * every iteration was answered.
 */
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "platform/app.h"
#include "main/commands.h"
#include "main/states.h"

namespace {

// A window that does nothing, so the figures show the dispatcher and not the fake's recording.
class QuietWindow final : public platform::Window {
public:
    explicit QuietWindow(platform::App& app)
        : m_app(app)
    {
    }
    std::string const& label() const override { return m_label; }
    platform::App& app() override { return m_app; }
    bool show() override { return true; }
    bool hide() override { return true; }
    bool unminimize() override { return true; }
    bool set_focus() override { return true; }
    base::Result<bool, std::string> is_visible() override { return true; }
    base::Result<bool, std::string> is_minimized() override { return false; }
    base::Result<platform::WindowButtonLayout, std::string> window_button_layout() override { return platform::WindowButtonLayout {}; }
    bool navigate(url::Url const&) override { return true; }
    std::optional<std::string> current_url() override { return std::nullopt; }
    bool evaluate_script(std::string) override { return true; }
    bool set_zoom(double) override { return true; }
    // DoNotOptimize keeps the count observable, so the command's work to read its argument cannot
    // be optimised away; the call always succeeds with an Empty status.
    base::Status<std::string> set_badge_count(std::optional<std::int64_t> count) override
    {
        benchmark::DoNotOptimize(count);
        return base::Empty {};
    }
    bool start_dragging() override { return true; }
    bool toggle_maximize() override { return true; }

private:
    platform::App& m_app;
    std::string m_label { "main" };
};

// Just enough of an application for the synchronous commands: shared states and a clock. The unit
// tests' fake records every call, which would weigh more than the dispatch measured here.
class QuietApp final : public platform::App {
public:
    class SteadyClock final : public platform::Clock {
    public:
        TimePoint now() const override { return std::chrono::steady_clock::now(); }
    };

    platform::StateRegistry& states() override { return m_states; }
    context::AppContext const& context() const override { return m_context; }
    // Any VERIFY_NOT_REACHED member ends the process if it is called, so a benchmarked command
    // runs to completion only if it never touches one.
    context::AccessAuthority& access_authority() override { VERIFY_NOT_REACHED(); }
    platform::Clock const& clock() const override { return m_clock; }
    // No window can be looked up or built: lookup yields nullptr and building fails with "quiet".
    std::shared_ptr<platform::Window> window(std::string_view) override { return nullptr; }
    base::Result<std::shared_ptr<platform::Window>, std::string> build_window(platform::WindowSettings) override { return base::err(std::string("quiet")); }
    // Work handed to these is dropped and never runs, and every caller is told it is already on
    // the main thread.
    void run_on_main_thread(std::function<void()>) override { }
    bool is_main_thread() const override { return true; }
    void spawn(std::function<void()>) override { }
    void start_thread(std::function<void()>) override { }
    std::optional<std::string> environment_variable(std::string const&) const override { return std::nullopt; }
    platform::Notifications& notifications() override { VERIFY_NOT_REACHED(); }
    platform::Opener& opener() override { VERIFY_NOT_REACHED(); }
    platform::Paths const& paths() const override { VERIFY_NOT_REACHED(); }
    platform::Bundle& bundle() override { VERIFY_NOT_REACHED(); }
    base::Result<std::shared_ptr<platform::Updater>, std::string> updater() override { return base::err(std::string("quiet")); }
    [[noreturn]] void restart() override { VERIFY_NOT_REACHED(); }
    base::Result<platform::Menu, std::string> default_menu() override { return base::err(std::string("quiet")); }
    base::Status<std::string> set_menu(platform::Menu) override { return base::Empty {}; }

private:
    platform::StateRegistry m_states;
    context::AppContext m_context;
    SteadyClock m_clock;
};

// app is declared before window, so the window, which keeps a reference to the app, is destroyed
// first.
struct Bench {
    Bench()
    {
        app.states().manage(std::make_shared<shell::Liveness>(app.clock().now()));
        app.states().manage(std::make_shared<shell::CustomServer>());
        window = std::make_shared<QuietWindow>(app);
    }
    QuietApp app;
    std::shared_ptr<QuietWindow> window;
};

// One page call from its arrival to its answer: the call is made and dispatched, its argument read and
// the reply answered.
void run_command(benchmark::State& state, std::string const& command, nlohmann::json const& payload)
{
    Bench bench;
    std::int64_t answers = 0;
    for (auto _ : state) {
        // Each iteration builds its own call, so building the PageCall and its Reply counts in the
        // measured time; the reply captures answers by reference.
        platform::PageCall call { command, payload, bench.window, &bench.app,
            platform::Reply([&](bool, nlohmann::json) { ++answers; }) };
        benchmark::DoNotOptimize(shell::dispatch_command(call));
    }
    // If any call went unanswered, the count falls short of the iteration total and the run is
    // reported as an error instead of a timing.
    if (answers != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a call was not answered");
    state.SetItemsProcessed(state.iterations());
}

// An integral count is accepted, so this measures the success path of set_badge.
void BM_dispatch_set_badge(benchmark::State& state) { run_command(state, "set_badge", { { "count", 3 } }); }
void BM_dispatch_alive(benchmark::State& state) { run_command(state, "alive", nlohmann::json::object()); }
// The last name of the table.
void BM_dispatch_get_server(benchmark::State& state) { run_command(state, "get_server", nlohmann::json::object()); }
// A refused argument builds the whole rejection text.
void BM_dispatch_set_badge_refused(benchmark::State& state) { run_command(state, "set_badge", { { "count", 2.5 } }); }

BENCHMARK(BM_dispatch_set_badge);
BENCHMARK(BM_dispatch_alive);
BENCHMARK(BM_dispatch_get_server);
// A count of 2.5 is not an integer, so this measures the refusal path.
BENCHMARK(BM_dispatch_set_badge_refused);

}
