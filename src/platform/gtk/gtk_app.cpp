#include "platform/gtk/gtk_app.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtk/gtk.h>

#include "base/verify.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/webkit_bridge.h"
#include "platform/gtk/window_state.h"

namespace platform::gtk {

using glib::GBytesPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;

namespace {

// The opener's launches carry our display, for startup notification and the screen to open on.
GAppLaunchContext* display_launch_context()
{
    auto* display = gdk_display_get_default();
    return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
}

void on_activate(GApplication*, gpointer data)
{
    static_cast<GtkApp*>(data)->activate();
}

void set_default_window_icon(context::WindowIcon const& icon)
{
    if (icon.rgba.size() != std::size_t(icon.width) * icon.height * 4 || icon.width == 0)
        return;
    // The pixels are constant data of the program; GDK may refer to them without a copy.
    GBytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon.width), static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    // The pixbuf holds the bytes, and GTK the pixbuf, each by a reference of its own.
    gtk_window_set_default_icon(pixbuf.get());
}

enum class Plugin {
    SingleInstance,
    WindowState,
    Notifications,
    Updater,
    Opener,
};

class GtkAppBuilder final : public AppBuilder {
public:
    explicit GtkAppBuilder(std::shared_ptr<os::DesktopServicesFactory> factory)
        : m_factory(std::move(factory))
    {
    }

    void plugin_single_instance(SecondInstanceCallback callback) override
    {
        m_plugins.push_back(Plugin::SingleInstance);
        m_callbacks.second_instance = callback;
    }
    void plugin_window_state() override { m_plugins.push_back(Plugin::WindowState); }
    void plugin_notifications() override { m_plugins.push_back(Plugin::Notifications); }
    void plugin_updater() override { m_plugins.push_back(Plugin::Updater); }
    void plugin_opener() override { m_plugins.push_back(Plugin::Opener); }
    // The page's alert and confirm stay the web view's own synchronous dialogs, and the program makes no
    // dialog call of its own: on this platform there is no dialog service to set up.
    void plugin_dialogs() override { }

    void on_menu_event(MenuEventCallback callback) override { m_callbacks.menu_event = callback; }
    void invoke_handler(CommandHandler handler) override { m_callbacks.command = handler; }
    void setup(SetupHook hook) override { m_callbacks.setup = hook; }
    void on_window_event(WindowEventCallback callback) override { m_callbacks.window_event = callback; }

    base::Result<Started, std::string> build(std::unique_ptr<context::AppContext> context) override;
    base::Status<std::string> run(std::unique_ptr<App>, RunEventCallback) override;

private:
    [[nodiscard]] bool has_plugin(Plugin plugin) const { return std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end(); }

    std::shared_ptr<os::DesktopServicesFactory> m_factory;
    std::vector<Plugin> m_plugins;
    Callbacks m_callbacks;
};

base::Result<Started, std::string> GtkAppBuilder::build(std::unique_ptr<context::AppContext> context)
{
    if (!context || !context->assets)
        return base::err(std::string("the application context has no assets"));
    auto bundle_id = context->settings.bundle_identifier;
    // The bundle identifier is the application id, which names the program to the desktop.
    if (!g_application_id_is_valid(bundle_id.c_str()))
        return base::err("the bundle identifier \"" + bundle_id + "\" is not a valid application id");
    auto product_name = context->settings.product_name.value_or(context->package.package_name);
    auto app = std::make_unique<GtkApp>(std::move(context), m_states, m_callbacks, m_factory);

    // Before the display is opened: a second launch hands over and ends without one. Launches are served
    // on the main loop, so the callback runs there, behind no other task.
    auto* target = app.get();
    auto made = TRY(m_factory->make_services({
        bundle_id,
        product_name,
        has_plugin(Plugin::SingleInstance),
        has_plugin(Plugin::Notifications),
        has_plugin(Plugin::Opener),
        [target](std::vector<std::string> arguments, std::string folder) {
            if (auto callback = target->callbacks().second_instance)
                callback(*target, std::move(arguments), std::move(folder));
        },
        // A click on one of our notifications brings the window back as a later launch does: the
        // desktop's way of asking for the application, with nothing to hand over.
        [target] {
            if (auto callback = target->callbacks().second_instance)
                callback(*target, {}, {});
        },
        display_launch_context,
    }));
    if (std::holds_alternative<HandedOver>(made))
        return Started { HandedOver {} };
    auto services = std::get<os::DesktopServices>(std::move(made));
    app->set_updater_registered(has_plugin(Plugin::Updater));
    if (has_plugin(Plugin::WindowState))
        app->set_window_state(std::make_unique<WindowStateStore>(services.paths->state_file(WindowStateStore::FILE_NAME)));

    // The windows' class on X11 and their app id on Wayland come from the program's name and class:
    // both are the application id, so the desktop matches the windows to the desktop entry named
    // after it, as it matches the notifications and the badge.
    // The class is set after GTK is initialised, which would otherwise derive it from the name.
    g_set_prgname(bundle_id.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return base::err(std::string("cannot open the display"));
    gdk_set_program_class(bundle_id.c_str());
    install_window_styles();
    if (auto const& icon = app->context().window_icon)
        set_default_window_icon(*icon);
    app->set_services(std::move(services));

    GErrorPtr error;
    if (!g_application_register(G_APPLICATION(app->application()), nullptr, error.out()))
        return base::err("the application could not be registered: " + std::string(error ? error->message : "unknown failure"));
    auto& menu = app->app_menu();
    menu.set_menu(menu.default_menu());
    return Started { std::unique_ptr<App>(std::move(app)) };
}

base::Status<std::string> GtkAppBuilder::run(std::unique_ptr<App> app_handle, RunEventCallback run_event)
{
    // The application lives until the process ends; it is never torn down under running callbacks.
    auto* app = static_cast<GtkApp*>(app_handle.release());
    app->set_run_event_callback(run_event);

    auto* application = G_APPLICATION(app->application());
    // The application activates itself inside run(), before its loop takes any event: the setup
    // hook runs there. The app is never released, so it outlives every emission of the signal.
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), app);
    // It runs until it is quit, whether or not a window is on screen.
    g_application_hold(application);
    // No arguments: the command line is the program's own, and GApplication would read options from it.
    (void)g_application_run(application, 0, nullptr);

    // An application that was never set up has no exit handling to run.
    if (auto const& failure = app->setup_failure())
        return base::err("the application could not be set up: " + *failure);
    app->emit_run_event(RunEventKind::Exit);
    app->flush_window_state();
    if (app->restart_requested())
        return base::err(app->restart_after_exit());
    return base::Empty {};
}

}

std::unique_ptr<AppBuilder> make_app_builder(std::shared_ptr<os::DesktopServicesFactory> factory)
{
    return std::make_unique<GtkAppBuilder>(std::move(factory));
}

GtkApp::GtkApp(std::unique_ptr<context::AppContext> context, std::shared_ptr<StateRegistry> states, Callbacks callbacks,
    std::shared_ptr<os::DesktopServicesFactory> factory)
    : m_states(std::move(states))
    , m_context(std::move(context))
    , m_authority(std::move(m_context->manifests), std::move(m_context->access_table), m_context->own_commands_guarded)
    , m_callbacks(callbacks)
    // The program keeps its own single-instance guard, which hands a second launch over before the
    // display is opened; the application does not claim its id on the session bus as well.
    , m_application(GObjectPtr<GtkApplication>::adopt(
          gtk_application_new(m_context->settings.bundle_identifier.c_str(), G_APPLICATION_NON_UNIQUE)))
    , m_factory(std::move(factory))
    , m_app_menu(std::make_unique<AppMenu>(*this))
{
}

GtkApp::~GtkApp() = default;

std::shared_ptr<Window> GtkApp::window(std::string_view label)
{
    std::lock_guard lock(m_windows_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return nullptr;
    return it->second;
}

base::Result<std::shared_ptr<Window>, std::string> GtkApp::build_window(WindowSettings settings)
{
    if (!is_main_thread())
        return base::err(std::string("windows are built on the main thread"));
    if (window(settings.label))
        return base::err("a window labelled \"" + settings.label + "\" already exists");
    if (!m_web_context)
        m_web_context = std::make_unique<WebContext>(*this, m_factory->process().executable, paths().app_data_dir());

    auto built = GtkWindowImpl::create(*this, *m_web_context, std::move(settings));
    if (m_window_state)
        m_window_state->attach(built->gtk_window(), built->label());
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.emplace(built->label(), built);
    }
    gtk_widget_show(GTK_WIDGET(built->gtk_window()));
    return std::shared_ptr<Window>(built);
}

void GtkApp::start_thread(std::function<void()> body)
{
    // The thread runs until the process ends; nothing joins it.
    std::thread(std::move(body)).detach();
}

void GtkApp::forget_window(GtkWindowImpl const& window)
{
    std::shared_ptr<GtkWindowImpl> dropped;
    {
        std::lock_guard lock(m_windows_mutex);
        auto it = m_windows.find(window.label());
        if (it == m_windows.end() || it->second.get() != &window)
            return;
        // Released after the lock, so no destructor runs under it.
        dropped = std::move(it->second);
        m_windows.erase(it);
    }
}

std::optional<std::string> GtkApp::environment_variable(std::string const& name) const
{
    char const* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

base::Result<std::shared_ptr<Updater>, std::string> GtkApp::updater()
{
    if (!m_updater_registered)
        return base::err(std::string("the updater is not registered"));
    return m_factory->make_updater(context());
}

void GtkApp::restart()
{
    // Installs restart from a worker. The main loop ends the application, runs its exit handling and only
    // then starts the program anew; this thread has nothing more to do.
    VERIFY(!is_main_thread());
    MainThread::post([this] {
        m_restart_requested = true;
        quit();
    });
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string GtkApp::restart_after_exit()
{
    return m_factory->restart(std::move(m_services.single_instance));
}

base::Result<Menu, std::string> GtkApp::default_menu()
{
    return m_app_menu->default_menu();
}

base::Status<std::string> GtkApp::set_menu(Menu menu)
{
    m_main_thread.run_action([this, menu = std::move(menu)] {
        m_app_menu->set_menu(menu);
        std::vector<std::shared_ptr<GtkWindowImpl>> windows;
        {
            std::lock_guard lock(m_windows_mutex);
            for (auto const& [label, window] : m_windows)
                windows.push_back(window);
        }
        for (auto const& window : windows)
            window->attach_menu();
    });
    return base::Empty {};
}

std::unique_ptr<PageBridge> GtkApp::make_page_bridge(GtkWindowImpl& window, WebKitUserContentManager* manager)
{
    return std::make_unique<WebKitBridge>(*this, window, manager);
}

void GtkApp::attach_menu(GtkWindowImpl& window, GtkWidget* menu_button)
{
    m_app_menu->attach_to(window, menu_button);
}

void GtkApp::emit_run_event(RunEventKind kind)
{
    if (!m_callbacks.run_event)
        return;
    m_callbacks.run_event(*this, RunEvent { kind, false });
}

void GtkApp::activate()
{
    // An activation that arrives later, over the session bus, is no reopen request: only a second
    // launch brings the window back.
    if (m_activated)
        return;
    m_activated = true;
    if (auto hook = m_callbacks.setup) {
        auto status = hook(*this);
        if (status.is_error()) {
            m_setup_failure = status.release_error();
            g_application_quit(G_APPLICATION(m_application.get()));
            return;
        }
    }
    emit_run_event(RunEventKind::Ready);
}

void GtkApp::quit()
{
    emit_run_event(RunEventKind::ExitRequested);
    g_application_quit(G_APPLICATION(m_application.get()));
}

void GtkApp::flush_window_state()
{
    if (m_window_state && is_main_thread())
        (void)m_window_state->flush(); // best effort: a failed write keeps the older file
}

}
