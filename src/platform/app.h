#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/menu.h"
#include "platform/page_call.h"
#include "platform/services.h"
#include "platform/state_registry.h"
#include "platform/window.h"

namespace context {
struct AppContext;
class AccessAuthority;
}

namespace platform {

// Every failure to start or set up the application ends the process with this status, whether the shell
// or the platform finds it.
inline constexpr int START_FAILURE_EXIT_STATUS = 101;

// The monotonic clock; a fake one in unit tests.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
};

// The application handle. It lives until the process ends; every call is safe from any thread.
class App {
public:
    virtual ~App() = default;

    [[nodiscard]] virtual StateRegistry& states() = 0;
    [[nodiscard]] virtual context::AppContext const& context() const = 0;
    [[nodiscard]] virtual context::AccessAuthority& access_authority() = 0;
    [[nodiscard]] virtual Clock const& clock() const = 0;

    [[nodiscard]] virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    // Builds a window with its web view and shows it. Main thread only.
    [[nodiscard]] virtual base::Result<std::shared_ptr<Window>, std::string> build_window(WindowSettings) = 0;

    // A task handed over from any thread runs later on the main thread's event loop.
    virtual void run_on_main_thread(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool is_main_thread() const = 0;
    // A task for the worker pool.
    virtual void spawn(std::function<void()> task) = 0;
    // A thread of its own with the default stack, left to run detached (long-lived background loops).
    virtual void start_thread(std::function<void()> body) = 0;

    // The environment as raw bytes; absent when the variable is not set.
    [[nodiscard]] virtual std::optional<std::string> environment_variable(std::string const& name) const = 0;

    [[nodiscard]] virtual Notifications& notifications() = 0;
    [[nodiscard]] virtual Opener& opener() = 0;
    [[nodiscard]] virtual Paths const& paths() const = 0;
    [[nodiscard]] virtual Bundle& bundle() = 0;
    // Made anew for every call from the context's updater settings.
    [[nodiscard]] virtual base::Result<std::shared_ptr<Updater>, std::string> updater() = 0;
    // Ends the application and starts it again. Does not return.
    [[noreturn]] virtual void restart() = 0;

    // The platform's default application menu (from the product name and version).
    [[nodiscard]] virtual base::Result<Menu, std::string> default_menu() = 0;
    virtual base::Status<std::string> set_menu(Menu) = 0;
};

// Callbacks are plain functions without captured data; the platform holds them for the whole run.
using SecondInstanceCallback = void (*)(App&, std::vector<std::string> arguments, std::string working_directory);
using MenuEventCallback = void (*)(App&, MenuEvent const&);
using CommandHandler = bool (*)(PageCall&);
using SetupHook = base::Status<std::string> (*)(App&);
using WindowEventCallback = void (*)(Window&, WindowEvent&);
using RunEventCallback = void (*)(App&, RunEvent);

// A second launch that gave its arguments and working folder to the running instance: start-up has done
// what it was asked, and this process ends with status 0 without an application of its own.
struct HandedOver { };

// How the platform's build succeeded: with the application to run, or with the hand-over that leaves
// this launch nothing to run. The platform never ends the process itself; the start code does.
using Started = std::variant<std::unique_ptr<App>, HandedOver>;

// Assembles the application. Registrations keep their order.
class AppBuilder {
public:
    virtual ~AppBuilder() = default;

    virtual void plugin_single_instance(SecondInstanceCallback) = 0;
    virtual void plugin_window_state() = 0;
    virtual void plugin_notifications() = 0;
    virtual void plugin_updater() = 0;
    virtual void plugin_opener() = 0;
    virtual void plugin_dialogs() = 0;

    virtual void on_menu_event(MenuEventCallback) = 0;
    virtual void invoke_handler(CommandHandler) = 0;
    virtual void setup(SetupHook) = 0;
    virtual void on_window_event(WindowEventCallback) = 0;

    // Shared state registered before the application exists; handed over to it by build().
    [[nodiscard]] StateRegistry& states() { return *m_states; }

    // Takes the context over whole. The error is the platform's description of what failed.
    [[nodiscard]] virtual base::Result<Started, std::string> build(std::unique_ptr<context::AppContext>) = 0;
    // Runs the event loop on the main thread; the setup hook runs first. Returns once the application has
    // quit; the error describes a failed setup hook or a restart that could not start.
    [[nodiscard]] virtual base::Status<std::string> run(std::unique_ptr<App>, RunEventCallback) = 0;

protected:
    std::shared_ptr<StateRegistry> m_states { std::make_shared<StateRegistry>() };
};

}
