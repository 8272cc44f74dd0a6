/*
 * Provides test doubles for the platform layer: windows, the app and its builder, the updater,
 * notifications, the opener, paths and the bundle. Each fake writes its calls into a shared
 * EventLog and into its own lists, guarded by its own mutex. Setters let a test inject results,
 * errors and failing operations. FakeApp queues main-thread tasks, spawned tasks and thread bodies
 * instead of running them, so a test decides when they run. FakeAppBuilder creates FakeApps that
 * share its state registry and log, and its run() adopts the app and runs the setup hook.
 */
#include "fake/fake_platform.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <system_error>

#include "platform/linux/state_files.h"

namespace fake {

namespace {

std::string number_text(double value)
{
    char buffer[64];
    // to_chars without a precision writes the shortest text that reads back as the same double, so
    // 1.5 gives "1.5" and 2.0 gives "2".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// Handed out by FakeUpdater::check when a version is offered. It shares the record, mutex and log
// with that updater, so installs land in the record that FakeApp::updater_record reads.
class FakePendingUpdate final : public platform::PendingUpdate {
public:
    FakePendingUpdate(std::string version, std::optional<std::string> install_error, std::shared_ptr<FakeUpdaterRecord> record,
        std::shared_ptr<std::mutex> mutex, std::shared_ptr<EventLog> log)
        : m_version(std::move(version))
        , m_install_error(std::move(install_error))
        , m_record(std::move(record))
        , m_mutex(std::move(mutex))
        , m_log(std::move(log))
    {
    }

    std::string version() const override { return m_version; }

    base::Status<std::string> download_and_install() override
    {
        {
            // The count and the log entry happen before the injected error is checked, so a
            // failing install still counts.
            std::lock_guard lock(*m_mutex);
            ++m_record->installs;
        }
        m_log->add("download_and_install " + m_version);
        if (m_install_error)
            return base::err(*m_install_error);
        return base::Empty {};
    }

private:
    std::string m_version;
    std::optional<std::string> m_install_error;
    std::shared_ptr<FakeUpdaterRecord> m_record;
    std::shared_ptr<std::mutex> m_mutex;
    std::shared_ptr<EventLog> m_log;
};

// Holds its own copy of the outcome, so set_update_outcome affects only updaters created after the
// call.
class FakeUpdater final : public platform::Updater {
public:
    FakeUpdater(FakeUpdateOutcome outcome, std::shared_ptr<FakeUpdaterRecord> record, std::shared_ptr<std::mutex> mutex,
        std::shared_ptr<EventLog> log)
        : m_outcome(std::move(outcome))
        , m_record(std::move(record))
        , m_mutex(std::move(mutex))
        , m_log(std::move(log))
    {
    }

    base::Result<platform::UpdateOffer, std::string> check() override
    {
        {
            std::lock_guard lock(*m_mutex);
            ++m_record->checks;
        }
        m_log->add("update_check");
        // An injected check error takes precedence over an offered version; with neither set, the
        // offer is NoUpdate.
        if (m_outcome.check_error)
            return base::err(*m_outcome.check_error);
        if (!m_outcome.offered_version)
            return platform::UpdateOffer(platform::NoUpdate {});
        return platform::UpdateOffer(std::make_unique<FakePendingUpdate>(
            *m_outcome.offered_version, m_outcome.install_error, m_record, m_mutex, m_log));
    }

private:
    FakeUpdateOutcome m_outcome;
    std::shared_ptr<FakeUpdaterRecord> m_record;
    std::shared_ptr<std::mutex> m_mutex;
    std::shared_ptr<EventLog> m_log;
};

// The updater record is counted from worker tasks too, so it has a lock of its own.
std::shared_ptr<std::mutex> updater_record_mutex()
{
    // One mutex, created on first use, serves every FakeApp and all of their updaters and pending
    // updates.
    static auto mutex = std::make_shared<std::mutex>();
    return mutex;
}

}

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp rewrites the trailing XXXXXX in place and needs a writable, NUL-terminated buffer,
    // hence the vector copy.
    auto pattern = (std::filesystem::temp_directory_path() / "tenru-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = ::mkdtemp(buffer.data());
    VERIFY(made != nullptr);
    m_path = made;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void EventLog::add(std::string entry)
{
    // Fakes on worker tasks log concurrently, so every access takes the lock.
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> EventLog::entries() const
{
    std::lock_guard lock(m_mutex);
    // The entries are returned as a copy, so the caller's list stays fixed while others keep
    // logging.
    return m_entries;
}

void EventLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::string type_name(std::type_index type)
{
    int status = 0;
    // __cxa_demangle allocates the result with malloc, and the caller frees it. On any nonzero
    // status, the mangled name is returned as is.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr)
        return type.name();
    std::string name(demangled);
    std::free(demangled);
    return name;
}

FakeClock::FakeClock()
    : m_now(TimePoint {} + std::chrono::hours(1000))
{
}

FakeClock::TimePoint FakeClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void FakeClock::advance(std::chrono::nanoseconds duration)
{
    std::lock_guard lock(m_mutex);
    m_now += duration;
}

void FakeClock::set(TimePoint instant)
{
    std::lock_guard lock(m_mutex);
    m_now = instant;
}

// ---- FakeWindow ----

FakeWindow::FakeWindow(std::string label, platform::App& app, std::shared_ptr<EventLog> log)
    : m_label(std::move(label))
    , m_app(app)
    , m_log(std::move(log))
{
}

bool FakeWindow::record(std::string const& operation, std::string call)
{
    // The shared log gets "label.call" before the local lock is taken. The call is recorded even
    // when the operation is set to fail: the operation key decides failure, while the call text
    // carries the arguments.
    m_log->add(m_label + "." + call);
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    return !m_failing.contains(operation);
}

bool FakeWindow::record_then_change(std::string const& operation, std::function<void()> const& change)
{
    // The state change runs only when the operation is not failing, so a failing show() leaves the
    // window hidden. The change itself runs under the mutex.
    if (!record(operation, operation))
        return false;
    std::lock_guard lock(m_mutex);
    change();
    return true;
}

bool FakeWindow::show()
{
    return record_then_change("show", [this] { m_visible = true; });
}

bool FakeWindow::hide()
{
    return record_then_change("hide", [this] { m_visible = false; });
}

bool FakeWindow::unminimize()
{
    return record_then_change("unminimize", [this] { m_minimized = false; });
}

bool FakeWindow::set_focus()
{
    return record("set_focus", "set_focus");
}

base::Result<bool, std::string> FakeWindow::is_visible()
{
    std::lock_guard lock(m_mutex);
    // An injected error takes precedence over the stored state.
    if (m_visible_error)
        return base::err(*m_visible_error);
    return m_visible;
}

base::Result<bool, std::string> FakeWindow::is_minimized()
{
    std::lock_guard lock(m_mutex);
    if (m_minimized_error)
        return base::err(*m_minimized_error);
    return m_minimized;
}

base::Result<platform::WindowButtonLayout, std::string> FakeWindow::window_button_layout()
{
    std::lock_guard lock(m_mutex);
    return m_window_button_layout;
}

bool FakeWindow::navigate(url::Url const& target)
{
    auto text = target.serialize();
    // Every target goes into the navigation list, but the current URL moves only when the
    // navigation succeeds.
    bool ok = record("navigate", "navigate " + text);
    std::lock_guard lock(m_mutex);
    m_navigations.push_back(target);
    if (ok)
        m_current_url = text;
    return ok;
}

std::optional<std::string> FakeWindow::current_url()
{
    std::lock_guard lock(m_mutex);
    // A failing "current_url" yields no URL; this getter writes nothing to the call list or the
    // log.
    if (m_failing.contains("current_url"))
        return std::nullopt;
    return m_current_url;
}

bool FakeWindow::evaluate_script(std::string script)
{
    // The script is stored whether or not the call is set to fail.
    bool ok = record("evaluate_script", "evaluate_script " + script);
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
    return ok;
}

bool FakeWindow::set_zoom(double factor)
{
    bool ok = record("set_zoom", "set_zoom " + number_text(factor));
    std::lock_guard lock(m_mutex);
    m_zooms.push_back(factor);
    return ok;
}

base::Status<std::string> FakeWindow::set_badge_count(std::optional<std::int64_t> count)
{
    // An absent count is logged as "none"; an injected failure returns a fixed error text after
    // the count is stored.
    bool ok = record("set_badge_count", "set_badge_count " + (count ? std::to_string(*count) : std::string("none")));
    {
        std::lock_guard lock(m_mutex);
        m_badge_counts.push_back(count);
    }
    if (!ok)
        return base::err(std::string("badge failure injected"));
    return base::Empty {};
}

bool FakeWindow::start_dragging()
{
    return record("start_dragging", "start_dragging");
}

bool FakeWindow::toggle_maximize()
{
    return record("toggle_maximize", "toggle_maximize");
}

std::vector<std::string> FakeWindow::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<url::Url> FakeWindow::navigations() const
{
    std::lock_guard lock(m_mutex);
    return m_navigations;
}

std::vector<std::string> FakeWindow::scripts() const
{
    std::lock_guard lock(m_mutex);
    return m_scripts;
}

std::vector<double> FakeWindow::zooms() const
{
    std::lock_guard lock(m_mutex);
    return m_zooms;
}

std::vector<std::optional<std::int64_t>> FakeWindow::badge_counts() const
{
    std::lock_guard lock(m_mutex);
    return m_badge_counts;
}

void FakeWindow::clear_calls()
{
    std::lock_guard lock(m_mutex);
    // Only the recorded lists are cleared; visibility, the current URL, injected errors, failing
    // operations and the shared log stay as they are.
    m_calls.clear();
    m_navigations.clear();
    m_scripts.clear();
    m_zooms.clear();
    m_badge_counts.clear();
}

void FakeWindow::set_visible(bool visible)
{
    // Test setters change state directly, without logging or recording a call.
    std::lock_guard lock(m_mutex);
    m_visible = visible;
}

void FakeWindow::set_minimized(bool minimized)
{
    std::lock_guard lock(m_mutex);
    m_minimized = minimized;
}

void FakeWindow::set_current_url(std::optional<std::string> url)
{
    std::lock_guard lock(m_mutex);
    m_current_url = std::move(url);
}

void FakeWindow::set_visible_error(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_visible_error = std::move(error);
}

void FakeWindow::set_minimized_error(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_minimized_error = std::move(error);
}

void FakeWindow::set_window_button_layout(base::Result<platform::WindowButtonLayout, std::string> layout)
{
    std::lock_guard lock(m_mutex);
    m_window_button_layout = std::move(layout);
}

void FakeWindow::set_failing(std::string const& operation, bool failing)
{
    std::lock_guard lock(m_mutex);
    // The name must match the first argument that record() receives. For example,
    // set_failing("navigate", true) makes navigate return false, and "current_url" is also
    // honoured by current_url().
    if (failing)
        m_failing.insert(operation);
    else
        m_failing.erase(operation);
}

// ---- services ----

bool FakeNotifications::show(std::string const& title, std::string const& body)
{
    // Logged as "notify title|body"; the return value is whatever set_result last stored.
    m_log->add("notify " + title + "|" + body);
    std::lock_guard lock(m_mutex);
    m_shown.push_back({ title, body });
    return m_result;
}

std::vector<FakeNotifications::Shown> FakeNotifications::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void FakeNotifications::set_result(bool result)
{
    std::lock_guard lock(m_mutex);
    m_result = result;
}

bool FakeOpener::open_url(std::string const& url)
{
    m_log->add("open_url " + url);
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    return m_result;
}

std::vector<std::string> FakeOpener::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void FakeOpener::set_result(bool result)
{
    std::lock_guard lock(m_mutex);
    m_result = result;
}

std::optional<std::filesystem::path> FakePaths::app_data_dir() const
{
    std::lock_guard lock(m_mutex);
    return m_app_data_dir;
}

std::optional<std::filesystem::path> FakePaths::download_dir() const
{
    std::lock_guard lock(m_mutex);
    return m_download_dir;
}

std::filesystem::path FakePaths::temp_dir() const
{
    std::lock_guard lock(m_mutex);
    return m_temp_dir;
}

platform::StateFileStore const& FakePaths::state_files() const
{
    // The real POSIX state-file store is used, not a fake.
    return platform::posix_state_files();
}

void FakePaths::set_root(std::filesystem::path const& root)
{
    std::lock_guard lock(m_mutex);
    // Only the paths are assigned; nothing is created on disk.
    m_app_data_dir = root / "app-data";
    m_download_dir = root / "Downloads";
    m_temp_dir = root / "tmp";
}

void FakePaths::set_app_data_dir(std::optional<std::filesystem::path> path)
{
    std::lock_guard lock(m_mutex);
    m_app_data_dir = std::move(path);
}

void FakePaths::set_download_dir(std::optional<std::filesystem::path> path)
{
    std::lock_guard lock(m_mutex);
    m_download_dir = std::move(path);
}

void FakePaths::set_temp_dir(std::filesystem::path path)
{
    std::lock_guard lock(m_mutex);
    m_temp_dir = std::move(path);
}

std::optional<std::string> FakeBundle::main_bundle_identifier() const
{
    std::lock_guard lock(m_mutex);
    return m_identifier;
}

void FakeBundle::request_notification_authorization(unsigned options, platform::NotificationAuthorizationHandler handler)
{
    // The handler is stored, not called; a test takes it from requests() and answers it.
    m_log->add("request_notification_authorization " + std::to_string(options));
    std::lock_guard lock(m_mutex);
    m_requests.push_back({ options, handler });
}

void FakeBundle::set_identifier(std::optional<std::string> identifier)
{
    std::lock_guard lock(m_mutex);
    m_identifier = std::move(identifier);
}

std::vector<FakeBundle::Request> FakeBundle::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// ---- FakeApp ----

FakeApp::FakeApp()
    : FakeApp(std::make_unique<context::AppContext>())
{
}

FakeApp::FakeApp(std::unique_ptr<context::AppContext> context)
    : FakeApp(std::make_shared<platform::StateRegistry>(), std::move(context), std::make_shared<EventLog>())
{
}

// m_notifications, m_opener and m_bundle are built from m_log, so m_log must be declared before
// them, since members initialise in declaration order. A null context is replaced with a fresh
// one.
FakeApp::FakeApp(std::shared_ptr<platform::StateRegistry> states, std::unique_ptr<context::AppContext> context,
    std::shared_ptr<EventLog> log)
    : m_states(std::move(states))
    , m_context(context ? std::move(context) : std::make_unique<context::AppContext>())
    , m_log(std::move(log))
    , m_notifications(m_log)
    , m_opener(m_log)
    , m_bundle(m_log)
{
    // Each time the registry calls the observer with a type, "state <demangled type>" goes into
    // the log.
    m_states->set_observer([log = m_log](std::type_index type) { log->add("state " + type_name(type)); });
}

FakeApp::~FakeApp()
{
    // The registry may outlive us in a builder; it must not log into a log that nobody reads.
    m_states->set_observer(nullptr);
}

context::AccessAuthority& FakeApp::access_authority()
{
    std::lock_guard lock(m_mutex);
    // Built lazily from the context on the first call, unless set_access_authority already
    // installed one.
    if (!m_access_authority) {
        m_access_authority = std::make_shared<context::AccessAuthority>(
            m_context->manifests, m_context->access_table, m_context->own_commands_guarded);
    }
    return *m_access_authority;
}

std::shared_ptr<platform::Window> FakeApp::window(std::string_view label)
{
    // An unknown label yields a null pointer.
    return fake_window(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return nullptr;
    return it->second;
}

base::Result<std::shared_ptr<platform::Window>, std::string> FakeApp::build_window(platform::WindowSettings settings)
{
    // The settings are recorded before either check, so failed builds show up in
    // built_window_settings. An injected failure is checked before the duplicate label.
    m_log->add("build_window " + settings.label);
    std::lock_guard lock(m_mutex);
    auto label = settings.label;
    m_built_window_settings.push_back(std::move(settings));
    if (m_build_window_failure)
        return base::err(*m_build_window_failure);
    if (m_windows.contains(label))
        return base::err("a window labelled " + label + " already exists");
    auto window = std::make_shared<FakeWindow>(label, *this, m_log);
    m_windows.emplace(label, window);
    return std::shared_ptr<platform::Window> { window };
}

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string const& label)
{
    // Unlike build_window, this replaces an existing window of the same label, and it neither logs
    // nor records settings.
    auto window = std::make_shared<FakeWindow>(label, *this, m_log);
    std::lock_guard lock(m_mutex);
    m_windows.insert_or_assign(label, window);
    return window;
}

void FakeApp::remove_window(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(label);
}

std::vector<platform::WindowSettings> FakeApp::built_window_settings() const
{
    std::lock_guard lock(m_mutex);
    return m_built_window_settings;
}

void FakeApp::set_build_window_failure(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_build_window_failure = std::move(description);
}

void FakeApp::run_on_main_thread(std::function<void()> task)
{
    // Tasks are only queued; run_main_thread_tasks runs them.
    m_log->add("run_on_main_thread");
    std::lock_guard lock(m_mutex);
    m_main_thread_tasks.push_back(std::move(task));
}

bool FakeApp::is_main_thread() const
{
    std::lock_guard lock(m_mutex);
    return m_is_main_thread;
}

void FakeApp::spawn(std::function<void()> task)
{
    m_log->add("spawn");
    std::lock_guard lock(m_mutex);
    m_spawned_tasks.push_back(std::move(task));
}

static std::size_t run_queue(std::mutex& mutex, std::deque<std::function<void()>>& queue)
{
    // Drains until the queue is empty, including tasks that earlier tasks posted: one task posting
    // another returns 2. The lock is dropped around each task because the queue's mutex is the
    // app's own, and any FakeApp method the task calls takes that mutex again.
    std::size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                return count;
            task = std::move(queue.front());
            queue.pop_front();
        }
        // Runs without the lock, so the task may post further tasks.
        task();
        ++count;
    }
}

std::size_t FakeApp::run_main_thread_tasks()
{
    return run_queue(m_mutex, m_main_thread_tasks);
}

std::size_t FakeApp::run_spawned_tasks()
{
    return run_queue(m_mutex, m_spawned_tasks);
}

void FakeApp::start_thread(std::function<void()> body)
{
    // The body is only stored; a test takes it through take_started_threads and runs it where it
    // likes.
    m_log->add("start_thread");
    std::lock_guard lock(m_mutex);
    m_started_threads.push_back(std::move(body));
}

std::size_t FakeApp::started_thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_started_threads.size();
}

std::vector<std::function<void()>> FakeApp::take_started_threads()
{
    std::lock_guard lock(m_mutex);
    // Hands the bodies over and leaves the list empty, so started_thread_count drops to 0.
    return std::exchange(m_started_threads, {});
}

std::size_t FakeApp::pending_main_thread_tasks() const
{
    std::lock_guard lock(m_mutex);
    return m_main_thread_tasks.size();
}

std::size_t FakeApp::pending_spawned_tasks() const
{
    std::lock_guard lock(m_mutex);
    return m_spawned_tasks.size();
}

void FakeApp::set_main_thread(bool is_main)
{
    std::lock_guard lock(m_mutex);
    m_is_main_thread = is_main;
}

std::optional<std::string> FakeApp::environment_variable(std::string const& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_environment.find(name);
    if (it == m_environment.end())
        return std::nullopt;
    return it->second;
}

void FakeApp::set_environment_variable(std::string const& name, std::string value)
{
    std::lock_guard lock(m_mutex);
    m_environment.insert_or_assign(name, std::move(value));
}

void FakeApp::unset_environment_variable(std::string const& name)
{
    std::lock_guard lock(m_mutex);
    m_environment.erase(name);
}

void FakeApp::set_access_authority(std::shared_ptr<context::AccessAuthority> authority)
{
    std::lock_guard lock(m_mutex);
    m_access_authority = std::move(authority);
}

base::Result<std::shared_ptr<platform::Updater>, std::string> FakeApp::updater()
{
    // "updater" is logged even when a failure is injected. Each successful call makes a new
    // FakeUpdater holding a snapshot of the outcome, and all of them share m_updater_record and
    // the static mutex.
    m_log->add("updater");
    std::lock_guard lock(m_mutex);
    if (m_updater_failure)
        return base::err(*m_updater_failure);
    return std::shared_ptr<platform::Updater> { std::make_shared<FakeUpdater>(
        m_update_outcome, m_updater_record, updater_record_mutex(), m_log) };
}

void FakeApp::set_updater_failure(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_updater_failure = std::move(description);
}

void FakeApp::set_update_outcome(FakeUpdateOutcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_update_outcome = std::move(outcome);
}

FakeUpdaterRecord FakeApp::updater_record() const
{
    // Uses the static mutex instead of m_mutex, because the check and install counters are
    // incremented under that mutex.
    std::lock_guard lock(*updater_record_mutex());
    return *m_updater_record;
}

void FakeApp::restart()
{
    // _Exit ends the process at once, without destructors, atexit handlers or stdio flushing,
    // which is why stderr is flushed first. The test harness sees RESTART_EXIT_STATUS.
    m_log->add("restart");
    std::fputs("fake restart\n", stderr);
    std::fflush(stderr);
    std::_Exit(RESTART_EXIT_STATUS);
}

base::Result<platform::Menu, std::string> FakeApp::default_menu()
{
    m_log->add("default_menu");
    std::lock_guard lock(m_mutex);
    // An injected value or error, once set, replaces the built menu.
    if (m_default_menu)
        return *m_default_menu;
    // Shaped like the platform's own: an application submenu, then Edit, View and Window.
    platform::Menu menu;
    menu.entries.push_back(platform::Submenu { "텐루", true, { platform::StandardItem { platform::StandardAction::Quit, "Quit" } } });
    menu.entries.push_back(platform::Submenu { "Edit", true, {} });
    menu.entries.push_back(platform::Submenu { "View", true, { platform::MenuItem { "fullscreen", "Enter Full Screen", std::nullopt, true } } });
    menu.entries.push_back(platform::Submenu { "Window", true, {} });
    return menu;
}

base::Status<std::string> FakeApp::set_menu(platform::Menu menu)
{
    m_log->add("set_menu");
    std::lock_guard lock(m_mutex);
    // The menu is recorded before the injected failure is returned.
    m_menus_set.push_back(std::move(menu));
    if (m_menu_failure)
        return base::err(*m_menu_failure);
    return base::Empty {};
}

void FakeApp::set_default_menu(base::Result<platform::Menu, std::string> menu)
{
    std::lock_guard lock(m_mutex);
    m_default_menu = std::move(menu);
}

void FakeApp::set_menu_failure(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_menu_failure = std::move(description);
}

std::vector<platform::Menu> FakeApp::menus_set() const
{
    std::lock_guard lock(m_mutex);
    return m_menus_set;
}

// ---- FakeAppBuilder ----

FakeAppBuilder::FakeAppBuilder()
{
    // The builder's registry starts with the same logging observer that FakeApp installs.
    m_states->set_observer([log = m_log](std::type_index type) { log->add("state " + type_name(type)); });
}

void FakeAppBuilder::plugin_single_instance(platform::SecondInstanceCallback callback)
{
    m_log->add("plugin_single_instance");
    // The callbacks are only stored in public fields; a test invokes them to simulate the event.
    single_instance_callback = callback;
}

void FakeAppBuilder::plugin_window_state() { m_log->add("plugin_window_state"); }
void FakeAppBuilder::plugin_notifications() { m_log->add("plugin_notifications"); }
void FakeAppBuilder::plugin_updater() { m_log->add("plugin_updater"); }
void FakeAppBuilder::plugin_opener() { m_log->add("plugin_opener"); }
void FakeAppBuilder::plugin_dialogs() { m_log->add("plugin_dialogs"); }

void FakeAppBuilder::on_menu_event(platform::MenuEventCallback callback)
{
    m_log->add("on_menu_event");
    menu_event_callback = callback;
}

void FakeAppBuilder::invoke_handler(platform::CommandHandler handler)
{
    m_log->add("invoke_handler");
    command_handler = handler;
}

void FakeAppBuilder::setup(platform::SetupHook hook)
{
    m_log->add("setup");
    setup_hook = hook;
}

void FakeAppBuilder::on_window_event(platform::WindowEventCallback callback)
{
    m_log->add("on_window_event");
    window_event_callback = callback;
}

base::Result<platform::Started, std::string> FakeAppBuilder::build(std::unique_ptr<context::AppContext> context)
{
    m_log->add("build");
    // An injected build failure is checked before the handover case.
    if (m_build_failure)
        return base::err(*m_build_failure);
    if (m_hands_over)
        return platform::Started { platform::HandedOver {} };
    // The app shares the builder's registry and log, so destroying the app clears the observer
    // that the builder's constructor installed.
    return platform::Started { std::unique_ptr<platform::App> { std::make_unique<FakeApp>(m_states, std::move(context), m_log) } };
}

base::Status<std::string> FakeAppBuilder::run(std::unique_ptr<platform::App> app, platform::RunEventCallback callback)
{
    m_log->add("run");
    // The run callback is stored but not invoked here.
    run_event_callback = callback;
    // Only apps of our own build() reach here.
    m_app.reset(static_cast<FakeApp*>(app.release()));
    if (setup_hook) {
        m_log->add("setup_hook");
        // The setup result is kept for tests, and a setup error is returned before any injected
        // run failure is considered.
        m_setup_result = setup_hook(*m_app);
        if (m_setup_result->is_error())
            return base::err(m_setup_result->error());
    }
    if (m_run_failure)
        return base::err(*m_run_failure);
    return base::Empty {};
}

// ---- page calls ----

platform::PageCall page_call(platform::App& app, std::shared_ptr<platform::Window> window, std::string command, platform::Payload payload)
{
    // Builds a page call as the platform would deliver it. The app is held as a plain pointer, so
    // it must outlive the call.
    platform::PageCall call;
    call.command = std::move(command);
    call.payload = std::move(payload);
    call.window = std::move(window);
    call.app = &app;
    return call;
}

std::shared_ptr<CapturedReply> capture_reply(platform::PageCall& call)
{
    auto captured = std::make_shared<CapturedReply>();
    // Replaces any reply on the call with a closure that writes into a shared CapturedReply. The
    // shared pointer keeps the capture alive after the call is gone, and answered shows whether
    // the reply ever ran.
    call.reply = platform::Reply([captured](bool resolved, nlohmann::json value) {
        captured->answered = true;
        captured->resolved = resolved;
        captured->value = std::move(value);
    });
    return captured;
}

}
