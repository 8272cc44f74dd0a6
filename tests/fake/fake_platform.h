#pragma once

// The in-memory platform for unit tests. Nothing here touches a display, the network or a real clock.
//
//     fake::TemporaryFolder folder;
//     fake::FakeApp app;                                   // default context, empty registry
//     app.paths().set_root(folder.path());                 // app-data, Downloads and temp under the folder
//     app.set_environment_variable("TENRU_DEV_URL", "http://localhost:5173");
//     auto main = app.add_window("main");                  // or let the code under test build_window()
//     main->set_current_url("https://tenru.example/app");
//
//     shell::send_alive_probe(app);                        // code under test
//     EXPECT_EQ(main->scripts(), (std::vector<std::string> { "..." }));
//     app.clock().advance(std::chrono::seconds(31));
//     app.run_main_thread_tasks();                         // posted tasks run only when the test says so
//     app.run_spawned_tasks();
//
// Everything the shell asks for is also appended, in order, to one event log (`app.events()`), shared
// with the builder when the app comes from `FakeAppBuilder::build`:
//     "plugin_single_instance" ... "state shell::Liveness" ... "build" "run" "setup_hook"
//     "build_window main" "main.navigate https://a.example/" "main.evaluate_script <script>"
//     "main.set_zoom 1.25" "main.set_badge_count 3" "notify <title>|<body>" "open_url <url>"
//     "request_notification_authorization 7" "set_menu" "run_on_main_thread" "spawn" "restart"
// Window actions are logged even when a failure was injected for them (`set_failing("navigate")`).
//
// A page call for command tests:
//     platform::PageCall call = fake::page_call(app, main, "set_badge", nlohmann::json { { "count", 3 } });
//     auto answer = fake::capture_reply(call);             // before dispatching
//     shell::dispatch_command(call);
//     EXPECT_TRUE(answer->resolved);
//
// Shared state goes through the real `platform::StateRegistry` (`app.states()`).

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "context/access.h"
#include "context/app_context.h"
#include "platform/app.h"

namespace fake {

// A folder under the system's temporary folder, removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// An ordered record of what was asked of the platform. Safe from any thread.
class EventLog {
public:
    void add(std::string entry);
    [[nodiscard]] std::vector<std::string> entries() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// The readable name of a state type as the log writes it: "shell::Liveness".
[[nodiscard]] std::string type_name(std::type_index);
template<typename T>
[[nodiscard]] std::string state_entry() { return "state " + type_name(std::type_index(typeid(T))); }

class FakeClock final : public platform::Clock {
public:
    // Starts well away from the clock's epoch, so "now minus an hour" is still a valid instant.
    FakeClock();
    [[nodiscard]] TimePoint now() const override;
    void advance(std::chrono::nanoseconds);
    void set(TimePoint);

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
};

class FakeWindow final : public platform::Window {
public:
    FakeWindow(std::string label, platform::App&, std::shared_ptr<EventLog>);

    // platform::Window
    [[nodiscard]] std::string const& label() const override { return m_label; }
    [[nodiscard]] platform::App& app() override { return m_app; }
    bool show() override;
    bool hide() override;
    bool unminimize() override;
    bool set_focus() override;
    [[nodiscard]] base::Result<bool, std::string> is_visible() override;
    [[nodiscard]] base::Result<bool, std::string> is_minimized() override;
    [[nodiscard]] base::Result<platform::WindowButtonLayout, std::string> window_button_layout() override;
    bool navigate(url::Url const&) override;
    [[nodiscard]] std::optional<std::string> current_url() override;
    bool evaluate_script(std::string script) override;
    bool set_zoom(double factor) override;
    base::Status<std::string> set_badge_count(std::optional<std::int64_t> count) override;
    bool start_dragging() override;
    bool toggle_maximize() override;

    // What was asked, in order: "show", "navigate <url>", "evaluate_script <script>", "set_zoom 1.25", ...
    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] std::vector<url::Url> navigations() const;
    [[nodiscard]] std::vector<std::string> scripts() const;
    [[nodiscard]] std::vector<double> zooms() const;
    [[nodiscard]] std::vector<std::optional<std::int64_t>> badge_counts() const;
    void clear_calls();

    // Answers. show/hide/unminimize change them as a real window would; navigate sets the current URL.
    void set_visible(bool);
    void set_minimized(bool);
    void set_current_url(std::optional<std::string>);
    // A query that fails answers with this error text until cleared with an absent value.
    void set_visible_error(std::optional<std::string>);
    void set_minimized_error(std::optional<std::string>);
    // What window_button_layout() answers; by default a window of no size without buttons.
    void set_window_button_layout(base::Result<platform::WindowButtonLayout, std::string>);
    // An operation by its name ("show", "navigate", "set_badge_count", ...) fails while set.
    void set_failing(std::string const& operation, bool failing = true);

private:
    bool record(std::string const& operation, std::string call);
    // Records the call; when it is not failing, applies its effect on the answers under the lock.
    bool record_then_change(std::string const& operation, std::function<void()> const& change);

    std::string m_label;
    platform::App& m_app;
    std::shared_ptr<EventLog> m_log;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<url::Url> m_navigations;
    std::vector<std::string> m_scripts;
    std::vector<double> m_zooms;
    std::vector<std::optional<std::int64_t>> m_badge_counts;
    bool m_visible { true };
    bool m_minimized { false };
    std::optional<std::string> m_current_url;
    std::optional<std::string> m_visible_error;
    std::optional<std::string> m_minimized_error;
    base::Result<platform::WindowButtonLayout, std::string> m_window_button_layout { platform::WindowButtonLayout {} };
    std::set<std::string> m_failing;
};

class FakeNotifications final : public platform::Notifications {
public:
    struct Shown {
        std::string title;
        std::string body;
        bool operator==(Shown const&) const = default;
    };
    explicit FakeNotifications(std::shared_ptr<EventLog> log)
        : m_log(std::move(log))
    {
    }
    bool show(std::string const& title, std::string const& body) override;
    [[nodiscard]] std::vector<Shown> shown() const;
    void set_result(bool);

private:
    std::shared_ptr<EventLog> m_log;
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    bool m_result { true };
};

class FakeOpener final : public platform::Opener {
public:
    explicit FakeOpener(std::shared_ptr<EventLog> log)
        : m_log(std::move(log))
    {
    }
    bool open_url(std::string const& url) override;
    [[nodiscard]] std::vector<std::string> opened() const;
    void set_result(bool);

private:
    std::shared_ptr<EventLog> m_log;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    bool m_result { true };
};

// All folders absent (temp_dir empty) until the test chooses them.
class FakePaths final : public platform::Paths {
public:
    [[nodiscard]] std::optional<std::filesystem::path> app_data_dir() const override;
    [[nodiscard]] std::optional<std::filesystem::path> download_dir() const override;
    [[nodiscard]] std::filesystem::path temp_dir() const override;
    // The real store: the shell's state files are written to the test's folders.
    [[nodiscard]] platform::StateFileStore const& state_files() const override;

    // root/"app-data", root/"Downloads" and root/"tmp" (not created).
    void set_root(std::filesystem::path const& root);
    void set_app_data_dir(std::optional<std::filesystem::path>);
    void set_download_dir(std::optional<std::filesystem::path>);
    void set_temp_dir(std::filesystem::path);

private:
    mutable std::mutex m_mutex;
    std::optional<std::filesystem::path> m_app_data_dir;
    std::optional<std::filesystem::path> m_download_dir;
    std::filesystem::path m_temp_dir;
};

// Without an identifier by default, as a bare executable.
class FakeBundle final : public platform::Bundle {
public:
    struct Request {
        unsigned options { 0 };
        platform::NotificationAuthorizationHandler handler { nullptr };
    };
    explicit FakeBundle(std::shared_ptr<EventLog> log)
        : m_log(std::move(log))
    {
    }
    [[nodiscard]] std::optional<std::string> main_bundle_identifier() const override;
    void request_notification_authorization(unsigned options, platform::NotificationAuthorizationHandler) override;

    void set_identifier(std::optional<std::string>);
    [[nodiscard]] std::vector<Request> requests() const;

private:
    std::shared_ptr<EventLog> m_log;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_identifier;
    std::vector<Request> m_requests;
};

// What the updater answers. The default: the check succeeds and offers nothing.
struct FakeUpdateOutcome {
    std::optional<std::string> check_error;     // check() fails with this text
    std::optional<std::string> offered_version; // absent: no newer version
    std::optional<std::string> install_error;   // absent: download_and_install() succeeds
};

struct FakeUpdaterRecord {
    int checks { 0 };
    int installs { 0 };
};

class FakeApp final : public platform::App {
public:
    // A default (empty) context.
    FakeApp();
    explicit FakeApp(std::unique_ptr<context::AppContext>);
    // Used by FakeAppBuilder::build: the registry and the log carry over from the builder.
    FakeApp(std::shared_ptr<platform::StateRegistry>, std::unique_ptr<context::AppContext>, std::shared_ptr<EventLog>);
    ~FakeApp() override;

    // platform::App
    [[nodiscard]] platform::StateRegistry& states() override { return *m_states; }
    [[nodiscard]] context::AppContext const& context() const override { return *m_context; }
    // The authority handed in with set_access_authority, else one made on first use from the context's
    // manifests and access table.
    [[nodiscard]] context::AccessAuthority& access_authority() override;
    [[nodiscard]] FakeClock const& clock() const override { return m_clock; }
    [[nodiscard]] std::shared_ptr<platform::Window> window(std::string_view label) override;
    [[nodiscard]] base::Result<std::shared_ptr<platform::Window>, std::string> build_window(platform::WindowSettings) override;
    void run_on_main_thread(std::function<void()> task) override;
    [[nodiscard]] bool is_main_thread() const override;
    void spawn(std::function<void()> task) override;
    // Threads are not started; their bodies wait in started_threads() for a test to take them.
    void start_thread(std::function<void()> body) override;
    [[nodiscard]] std::optional<std::string> environment_variable(std::string const& name) const override;
    [[nodiscard]] FakeNotifications& notifications() override { return m_notifications; }
    [[nodiscard]] FakeOpener& opener() override { return m_opener; }
    [[nodiscard]] FakePaths const& paths() const override { return m_paths; }
    [[nodiscard]] FakeBundle& bundle() override { return m_bundle; }
    [[nodiscard]] base::Result<std::shared_ptr<platform::Updater>, std::string> updater() override;
    // Logs "restart", writes "fake restart" to standard error and ends the process with
    // RESTART_EXIT_STATUS; test it in a child process (EXPECT_EXIT).
    [[noreturn]] void restart() override;
    [[nodiscard]] base::Result<platform::Menu, std::string> default_menu() override;
    base::Status<std::string> set_menu(platform::Menu) override;

    static constexpr int RESTART_EXIT_STATUS = 75;

    // The test's side.
    [[nodiscard]] FakeClock& clock() { return m_clock; }
    [[nodiscard]] FakePaths& paths() { return m_paths; }
    [[nodiscard]] EventLog& event_log() { return *m_log; }
    [[nodiscard]] std::vector<std::string> events() const { return m_log->entries(); }

    // A window as if it had been built (visible, not minimized); replaces one with the same label.
    std::shared_ptr<FakeWindow> add_window(std::string const& label);
    void remove_window(std::string const& label);
    [[nodiscard]] std::shared_ptr<FakeWindow> fake_window(std::string_view label);
    // The settings of every build_window call, in order, failed ones included.
    [[nodiscard]] std::vector<platform::WindowSettings> built_window_settings() const;
    // build_window fails with this description while set.
    void set_build_window_failure(std::optional<std::string>);

    // Runs posted tasks (also those posted while running) until none is left; returns how many ran.
    std::size_t run_main_thread_tasks();
    std::size_t run_spawned_tasks();
    [[nodiscard]] std::size_t pending_main_thread_tasks() const;
    [[nodiscard]] std::size_t pending_spawned_tasks() const;
    [[nodiscard]] std::size_t started_thread_count() const;
    // Hands the bodies of the threads asked for so far to the test, oldest first.
    [[nodiscard]] std::vector<std::function<void()>> take_started_threads();
    void set_main_thread(bool);

    void set_environment_variable(std::string const& name, std::string value);
    void unset_environment_variable(std::string const& name);

    void set_access_authority(std::shared_ptr<context::AccessAuthority>);

    // updater() fails with this text while set; otherwise each call makes a new updater with the outcome.
    void set_updater_failure(std::optional<std::string>);
    void set_update_outcome(FakeUpdateOutcome);
    [[nodiscard]] FakeUpdaterRecord updater_record() const;

    void set_default_menu(base::Result<platform::Menu, std::string>);
    void set_menu_failure(std::optional<std::string>);
    // Every menu handed to set_menu, in order.
    [[nodiscard]] std::vector<platform::Menu> menus_set() const;

private:
    std::shared_ptr<platform::StateRegistry> m_states;
    std::unique_ptr<context::AppContext> m_context;
    std::shared_ptr<EventLog> m_log;
    FakeClock m_clock;
    FakeNotifications m_notifications;
    FakeOpener m_opener;
    FakePaths m_paths;
    FakeBundle m_bundle;

    mutable std::mutex m_mutex;
    std::shared_ptr<context::AccessAuthority> m_access_authority;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> m_windows;
    std::vector<platform::WindowSettings> m_built_window_settings;
    std::optional<std::string> m_build_window_failure;
    std::deque<std::function<void()>> m_main_thread_tasks;
    std::deque<std::function<void()>> m_spawned_tasks;
    std::vector<std::function<void()>> m_started_threads;
    bool m_is_main_thread { true };
    std::map<std::string, std::string> m_environment;
    std::optional<std::string> m_updater_failure;
    FakeUpdateOutcome m_update_outcome;
    std::shared_ptr<FakeUpdaterRecord> m_updater_record { std::make_shared<FakeUpdaterRecord>() };
    std::optional<base::Result<platform::Menu, std::string>> m_default_menu;
    std::optional<std::string> m_menu_failure;
    std::vector<platform::Menu> m_menus_set;
};

// Records every registration, in order, in its event log; keeps the callbacks it was given.
class FakeAppBuilder final : public platform::AppBuilder {
public:
    FakeAppBuilder();

    void plugin_single_instance(platform::SecondInstanceCallback) override;
    void plugin_window_state() override;
    void plugin_notifications() override;
    void plugin_updater() override;
    void plugin_opener() override;
    void plugin_dialogs() override;
    void on_menu_event(platform::MenuEventCallback) override;
    void invoke_handler(platform::CommandHandler) override;
    void setup(platform::SetupHook) override;
    void on_window_event(platform::WindowEventCallback) override;
    // Logs "build"; hands over or fails as hand_over() or fail_build() says, else makes a FakeApp over the
    // builder's registry.
    [[nodiscard]] base::Result<platform::Started, std::string> build(std::unique_ptr<context::AppContext>) override;
    // Logs "run", keeps the app, then runs the setup hook (logging "setup_hook"). A failed setup hook is kept
    // in setup_result() and fails the run with its text; else the run fails as fail_run() says, or quits.
    [[nodiscard]] base::Status<std::string> run(std::unique_ptr<platform::App>, platform::RunEventCallback) override;

    void hand_over() { m_hands_over = true; }
    void fail_build(std::string text) { m_build_failure = std::move(text); }
    void fail_run(std::string text) { m_run_failure = std::move(text); }

    [[nodiscard]] std::vector<std::string> log() const { return m_log->entries(); }
    [[nodiscard]] std::shared_ptr<EventLog> const& event_log() const { return m_log; }
    // The app handed to run(); null before.
    [[nodiscard]] FakeApp* app() const { return m_app.get(); }
    [[nodiscard]] std::optional<base::Status<std::string>> const& setup_result() const { return m_setup_result; }

    platform::SecondInstanceCallback single_instance_callback { nullptr };
    platform::MenuEventCallback menu_event_callback { nullptr };
    platform::CommandHandler command_handler { nullptr };
    platform::SetupHook setup_hook { nullptr };
    platform::WindowEventCallback window_event_callback { nullptr };
    platform::RunEventCallback run_event_callback { nullptr };

private:
    std::shared_ptr<EventLog> m_log { std::make_shared<EventLog>() };
    bool m_hands_over { false };
    std::optional<std::string> m_build_failure;
    std::optional<std::string> m_run_failure;
    std::unique_ptr<FakeApp> m_app;
    std::optional<base::Status<std::string>> m_setup_result;
};

// A page call from `window` (which may be null) with a JSON or raw payload.
[[nodiscard]] platform::PageCall page_call(platform::App&, std::shared_ptr<platform::Window> window,
    std::string command, platform::Payload payload = nlohmann::json::object());

// The answer a page call received; `answered` stays false until the command answers.
struct CapturedReply {
    bool answered { false };
    bool resolved { false };
    nlohmann::json value;
};
// Replaces the call's reply with one that records into the returned record.
std::shared_ptr<CapturedReply> capture_reply(platform::PageCall&);

}
