#include "main/setup.h"

#include <memory>
#include <utility>

#include "base/utf8.h"
#include "context/access.h"
#include "main/downloads.h"
#include "main/liveness.h"
#include "main/menu_zoom.h"
#include "main/server.h"
#include "main/states.h"
#include "main/traffic_debug.h"

namespace shell {

namespace {

void request_notification_permission(platform::App& app)
{
    auto& bundle = app.bundle();
    // A bare executable has no bundle identifier and nothing to ask for.
    if (!bundle.main_bundle_identifier())
        return;
    bundle.request_notification_authorization(NOTIFICATION_AUTHORIZATION_OPTIONS, on_notification_permission);
}

}

std::optional<url::Url> development_url(platform::App& app)
{
    auto value = app.environment_variable(std::string(DEV_URL_VARIABLE));
    if (!value || !base::is_valid_utf8(*value))
        return std::nullopt;
    return url::parse(*value);
}

NavigationHandler main_navigation_handler(platform::App& app, std::optional<url::Url> const& dev_url)
{
    NavigationHandler handler;
    handler.app = &app;
    if (dev_url) {
        // A URL without a host still turns development mode on; its host is then the empty text.
        handler.dev_host = dev_url->host_text();
        handler.dev_port = dev_url->port_or_default();
    }
    return handler;
}

platform::WindowSettings main_window_settings(platform::App& app, std::optional<url::Url> const& dev_url)
{
    platform::WindowSettings settings;
    settings.label = std::string(MAIN_WINDOW_LABEL);
    if (dev_url)
        settings.page = *dev_url;
    else
        settings.page = platform::AppPage { "index.html" };
    settings.title = std::string(MAIN_WINDOW_TITLE);
    settings.inner_size = { 1360, 860 };
    settings.min_inner_size = platform::LogicalSize { 720, 480 };
    settings.window_background = MAIN_WINDOW_BACKGROUND;
    settings.webview_background = MAIN_WINDOW_BACKGROUND;
    // Files dragged onto the window always reach the page's own drop zones, and a click into the
    // inactive window reaches the page as well: the platform needs no setting for either.
    settings.user_agent = std::string(USER_AGENT);
    settings.overlay_title_bar = true;
    settings.hidden_title = true;
    settings.window_buttons_position = platform::LogicalPosition { 13.0, 22.75 };
    auto handler = main_navigation_handler(app, dev_url);
    settings.on_navigation = [handler](url::Url const& target) { return navigation_verdict(handler, target); };
    settings.navigation_inputs = [handler] { return navigation_inputs(handler); };
    set_download_handlers(settings, app);
    return settings;
}

base::Status<std::string> setup_app(platform::App& app)
{
    auto dev_url = development_url(app);
    // The built-in grant's development origin speaks for the developer's own server only while one was
    // named; otherwise it is a loopback port like any other, where any program of this computer may
    // listen, and its pages get the refusal that every other page gets.
    app.access_authority().set_development_mode(dev_url ? context::DevelopmentMode::On : context::DevelopmentMode::Off);

    // Silent on every failure; on success the server is chosen and granted the page commands.
    auto server = restore_saved_server(app);

    // The development URL wins over a restored server, which is still restored and granted above.
    url::Url entry_url = dev_url ? *dev_url : server ? app_entry_url(*server) : cloud_app_url_parsed();
    app.states().manage_if_missing(std::make_shared<AppUrl>(std::move(entry_url)));

    auto main_window = TRY(app.build_window(main_window_settings(app, dev_url)));

    restore_zoom(app, *main_window);

    request_notification_permission(app);

    start_window_button_diagnostics(app, std::move(main_window));

    start_liveness_watchdog(app);

    TRY(install_view_menu(app));
    return base::Empty {};
}

void on_notification_permission(bool, std::optional<std::string>)
{
}

}
