#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "context/access.h"
#include "context/app_context.h"
#include "platform/app.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/gtk_app_base.h"
#include "platform/gtk/window_state.h"
#include "platform/linux/desktop_services.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/linux/launcher_badge.h"
#include "platform/linux/worker_pool.h"

namespace platform::gtk {

using os::LauncherBadge;
using os::WorkerPool;

class GtkWindowImpl;
class WebContext;
class AppMenu;

class SteadyClock final : public Clock {
public:
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class GtkApp final : public GtkAppBase {
public:
    GtkApp(std::unique_ptr<context::AppContext>, std::shared_ptr<StateRegistry>, Callbacks,
        std::shared_ptr<os::DesktopServicesFactory>);
    ~GtkApp() override;

    [[nodiscard]] StateRegistry& states() override { return *m_states; }
    [[nodiscard]] context::AppContext const& context() const override { return *m_context; }
    [[nodiscard]] context::AccessAuthority& access_authority() override { return m_authority; }
    [[nodiscard]] Clock const& clock() const override { return m_clock; }

    [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) override;
    [[nodiscard]] base::Result<std::shared_ptr<Window>, std::string> build_window(WindowSettings) override;

    void run_on_main_thread(std::function<void()> task) override { MainThread::post(std::move(task)); }
    [[nodiscard]] bool is_main_thread() const override { return m_main_thread.is_current(); }
    void spawn(std::function<void()> task) override { m_pool.spawn(std::move(task)); }
    void start_thread(std::function<void()> body) override;

    [[nodiscard]] std::optional<std::string> environment_variable(std::string const& name) const override;

    [[nodiscard]] Notifications& notifications() override { return *m_services.notifications; }
    [[nodiscard]] Opener& opener() override { return *m_services.opener; }
    [[nodiscard]] Paths const& paths() const override { return *m_services.paths; }
    [[nodiscard]] Bundle& bundle() override { return *m_services.bundle; }
    [[nodiscard]] base::Result<std::shared_ptr<Updater>, std::string> updater() override;
    [[noreturn]] void restart() override;

    [[nodiscard]] base::Result<Menu, std::string> default_menu() override;
    base::Status<std::string> set_menu(Menu) override;

    // What the windows, their bridges and the menus ask of the application.
    [[nodiscard]] GtkApplication* application() const override { return m_application.get(); }
    [[nodiscard]] Callbacks const& callbacks() const override { return m_callbacks; }
    [[nodiscard]] MainThread const& main_thread() const override { return m_main_thread; }
    [[nodiscard]] LauncherBadge& badge() override { return *m_services.badge; }
    [[nodiscard]] std::unique_ptr<PageBridge> make_page_bridge(GtkWindowImpl&, WebKitUserContentManager*) override;
    void attach_menu(GtkWindowImpl&, GtkWidget* menu_button) override;
    void forget_window(GtkWindowImpl const&) override;
    void quit() override;

    // Platform-internal, main thread unless said otherwise.
    void set_services(os::DesktopServices services) { m_services = std::move(services); }
    // Absent without the plugin.
    void set_window_state(std::unique_ptr<WindowStateStore> store) { m_window_state = std::move(store); }
    // Without the updater among the registered services, the update commands have none to ask.
    void set_updater_registered(bool registered) { m_updater_registered = registered; }
    [[nodiscard]] AppMenu& app_menu() { return *m_app_menu; }
    void set_run_event_callback(RunEventCallback callback) { m_callbacks.run_event = callback; }
    void emit_run_event(RunEventKind);
    // Runs the setup hook the first time the application is activated; later activations change nothing.
    // A failed hook quits the loop, and run() stops with the failure.
    void activate();
    [[nodiscard]] std::optional<std::string> const& setup_failure() const { return m_setup_failure; }
    void flush_window_state();
    // A restart was asked for: once the loop and the exit handling have ended, the program starts anew.
    [[nodiscard]] bool restart_requested() const { return m_restart_requested; }
    // Returns only when the program could not be started again, with the reason.
    [[nodiscard]] std::string restart_after_exit();

private:
    MainThread m_main_thread;
    std::shared_ptr<StateRegistry> m_states;
    std::unique_ptr<context::AppContext> m_context;
    context::AccessAuthority m_authority;
    SteadyClock m_clock;
    Callbacks m_callbacks;
    glib::GObjectPtr<GtkApplication> m_application;
    bool m_activated { false };
    WorkerPool m_pool { 4 };
    std::shared_ptr<os::DesktopServicesFactory> m_factory;
    bool m_updater_registered { false };
    os::DesktopServices m_services;
    std::unique_ptr<WindowStateStore> m_window_state;
    std::optional<std::string> m_setup_failure; // main thread only
    bool m_restart_requested { false }; // main thread only
    std::unique_ptr<WebContext> m_web_context;
    std::unique_ptr<AppMenu> m_app_menu;

    // Looked up from any thread; the lock is held only for the map itself.
    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> m_windows;
};

}
