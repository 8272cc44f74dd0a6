#include "platform/linux/desktop_services.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/diagnostics.h"
#include "context/app_context.h"
#include "platform/linux/curl_https_fetch.h"
#include "platform/linux/dbus_notifications.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/linux_bundle.h"
#include "platform/linux/restart.h"
#include "platform/linux/xdg_paths.h"

namespace platform::os {

namespace {

// Answers false, so callers learn that nothing was shown.
class NoNotifications final : public Notifications {
public:
    bool show(std::string const&, std::string const&) override { return false; }
};

class NoOpener final : public Opener {
public:
    // Answers false: no address is ever opened.
    bool open_url(std::string const&) override { return false; }
};

// The version the updater compares offers with: the settings' own, else the package's.
base::Result<update::SemanticVersion, std::string> running_version(context::AppContext const& context)
{
    // A version in the settings wins over the package's; when it does not parse, that is an error
    // and the package version is not used instead.
    auto const& text = context.settings.version;
    if (!text)
        return context.package.package_version;
    auto parsed = update::parse_semantic_version(*text);
    if (!parsed)
        return base::err("the application's version is not valid: " + parsed.release_error());
    return parsed.release_value();
}

}

// The fetcher is made here, but libcurl itself is only loaded on its first request.
DesktopServicesFactory::DesktopServicesFactory(ProcessFacts process)
    : m_process(std::move(process))
    , m_https_fetch(std::make_shared<CurlHttpsFetch>())
    , m_install_slot(std::make_shared<InstallSlot>())
{
}

base::Result<DesktopServicesFactory::MadeServices, std::string> DesktopServicesFactory::make_services(DesktopServiceRequest request)
{
    DesktopServices services;
    // The guard comes before anything else, so a launch that hands over never creates a bus or
    // services.
    if (request.single_instance) {
        // The launch's arguments and working directory go along so that a running instance can act
        // on this launch.
        auto acquired = SingleInstance::acquire(request.bundle_id, m_process.arguments, m_process.working_directory,
            std::move(request.second_instance));
        switch (acquired.outcome) {
        case SingleInstance::Outcome::HandedOver:
            return MadeServices { HandedOver {} };
        case SingleInstance::Outcome::Refused:
            // Another instance is alive: this launch ends rather than open a second window.
            return base::err("another instance is running and did not take this launch: " + acquired.error);
        case SingleInstance::Outcome::Unavailable:
            // Nobody can tell whether another instance runs; starting anyway could make a second one.
            return base::err("the single-instance guard cannot be set up: " + acquired.error);
        case SingleInstance::Outcome::Primary:
            // A primary instance may still carry a message about its guard; it is only logged, and
            // the launch goes on.
            if (!acquired.error.empty())
                base::write_diagnostic_line("single-instance guard: " + acquired.error);
            break;
        }
        // Left null when the guard was not requested.
        services.single_instance = std::move(acquired.guard);
    }

    // One bus object, shared by the bundle, the badge and the notifications.
    services.session_bus = std::make_shared<SessionBus>();
    services.paths = std::make_unique<XdgPaths>(request.bundle_id);
    services.bundle = std::make_unique<LinuxBundle>(request.bundle_id, services.session_bus, m_process.executable);
    services.badge = std::make_unique<LauncherBadge>(services.session_bus, request.bundle_id);
    if (request.notifications)
        services.notifications = std::make_unique<DbusNotifications>(services.session_bus, request.product_name,
            request.bundle_id, std::move(request.notification_clicked));
    else
        services.notifications = std::make_unique<NoNotifications>();
    if (request.opener)
        services.opener = std::make_unique<GioOpener>(request.launch_context);
    else
        services.opener = std::make_unique<NoOpener>();
    return MadeServices { std::move(services) };
}

base::Result<std::shared_ptr<Updater>, std::string> DesktopServicesFactory::make_updater(context::AppContext const& context) const
{
    auto const& plugins = context.settings.plugin_settings;
    // The updater's settings sit under the "updater" key of the plugin settings; without them
    // there is no updater.
    auto entry = plugins.find("updater");
    if (entry == plugins.end())
        return base::err(std::string("the updater has no settings"));
    auto settings = TRY(update::read_updater_settings(entry->second));
    auto version = TRY(running_version(context));
    // Once an update has replaced the program, the file read at start is the new one; the install slot
    // then stays held, so nothing more is installed before the restart.
    std::error_code error;
    // The error_code overload is used, so a filesystem failure counts as not found instead of
    // throwing.
    if (!std::filesystem::is_regular_file(m_process.executable, error))
        return base::err(std::string("the installed program cannot be found"));
    SelfUpdater::Setup setup { std::move(settings), std::string(context.package.package_slug), std::move(version),
        m_process.executable, m_https_fetch, m_install_slot };
    return std::shared_ptr<Updater>(std::make_shared<SelfUpdater>(std::move(setup)));
}

std::string DesktopServicesFactory::restart(std::unique_ptr<SingleInstance> guard) const
{
    // Released first, so the process that starts next can take the guard.
    guard.reset();
    restart_program(m_process.executable.string(), m_process.arguments);
    // errno is read right after the call, before anything else can change it.
    return "the application could not be started again: " + system_error_text(errno);
}

}
