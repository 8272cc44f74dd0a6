#include "main/server.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "base/white_space.h"
#include "context/config.h"
#include "main/arguments.h"
#include "main/grant.h"
#include "main/names.h"
#include "main/navigation.h"
#include "main/states.h"

namespace shell {

namespace {

constexpr std::string_view SERVER_FILE_NAME = "server";

// The longest name DNS can carry, in its text form without the final dot of a fully qualified name.
constexpr std::size_t MAX_DOMAIN_LENGTH = 253;

std::string_view without_final_dot(std::string_view host)
{
    if (host.ends_with('.'))
        host.remove_suffix(1);
    return host;
}

std::string_view without_final_slashes(std::string_view text)
{
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

std::string origin_answer(url::Url const& origin)
{
    return std::string(without_final_slashes(origin.serialize()));
}

void navigate_main_window(platform::App& app, url::Url const& target)
{
    // A failed navigation is dropped; the choice itself has been made.
    if (auto main = app.window(MAIN_WINDOW_LABEL))
        (void)main->navigate(target);
}

}

std::string const& cloud_app_url()
{
    static std::string const url = [] {
        auto const& hosts = context::builtin_config().cloud_hosts;
        VERIFY(!hosts.empty());
        return "https://" + hosts.front() + std::string(APP_ENTRY_PATH);
    }();
    return url;
}

url::Url cloud_app_url_parsed()
{
    static url::Url const parsed = [] {
        auto url = url::parse(cloud_app_url());
        VERIFY(url.has_value());
        return *url;
    }();
    return parsed;
}

url::Url app_entry_url(url::Url const& origin)
{
    auto url = url::parse(APP_ENTRY_PATH, &origin);
    VERIFY(url.has_value());
    return *url;
}

base::Result<url::Url, std::string> normalize_server_url(std::string_view input)
{
    auto text = std::string(without_final_slashes(base::trim_white_space(input)));
    if (text.find("://") == std::string::npos)
        text.insert(0, "https://");

    auto parsed = url::basic_url_parse(text);
    if (parsed.is_error())
        return base::err(std::string("주소 형식이 아니에요"));
    if (parsed->scheme != "https" && parsed->scheme != "http")
        return base::err(std::string("https:// 로 시작하는 주소여야 해요"));
    if (!parsed->host || parsed->host->empty())
        return base::err(std::string("호스트가 없어요"));
    // No name longer than DNS allows can ever be reached; such a host would only be stored, granted and
    // compiled for nothing. Addresses are far shorter, so only a domain can be this long.
    if (without_final_dot(*parsed->host).size() > MAX_DOMAIN_LENGTH)
        return base::err(std::string("주소 형식이 아니에요"));

    // Rebuilt from scheme and host alone, so credentials, path, query and fragment are left behind.
    auto origin = url::basic_url_parse(parsed->scheme + "://" + *parsed->host);
    if (origin.is_error())
        return base::err(std::string(url::to_text(origin.error())));
    if (parsed->port)
        (void)origin->set_port(parsed->port);
    return std::move(origin).value();
}

std::optional<platform::StateFile> server_file(platform::App& app)
{
    return app.paths().state_file(SERVER_FILE_NAME);
}

std::optional<url::Url> restore_saved_server(platform::App& app)
{
    auto file = server_file(app);
    if (!file)
        return std::nullopt;
    auto text = file->read();
    if (!text || !base::is_valid_utf8(*text))
        return std::nullopt;
    auto origin = normalize_server_url(base::trim_white_space(*text));
    if (origin.is_error())
        return std::nullopt;
    app.states().state<CustomServer>().origin.set(*origin);
    grant_custom_server(app, *origin);
    return std::move(origin).value();
}

url::Url reload_target(platform::App& app, platform::Window& main_window)
{
    // 1. Copy the entry page out under its lock before the window is asked anything.
    auto* app_url = app.states().try_state<AppUrl>();
    auto base = app_url ? app_url->entry_url.get() : cloud_app_url_parsed();
    // 2. From another thread this waits for the main thread; no lock is held meanwhile.
    auto current_text = main_window.current_url();
    if (!current_text)
        return base;
    auto current = url::parse(*current_text);
    if (!current)
        return base;
    // 3. The policy reads CustomServer under its own lock.
    if (is_allowed_url(app, *current))
        return *current;
    // 4. A page on the entry page's host and port stays, whatever its scheme.
    if (current->host == base.host && current->port_or_default() == base.port_or_default())
        return *current;
    return base;
}

void set_server(platform::PageCall& call)
{
    auto& app = *call.app;
    auto args = read_args<SetServerArgs>(call);
    if (args.is_error())
        return call.reply.reject(args.release_error());

    auto origin = normalize_server_url(args->url);
    if (origin.is_error())
        return call.reply.reject(origin.release_error());

    // Without an application-data folder the choice lasts for this run only.
    if (auto file = server_file(app)) {
        auto written = file->write(origin->serialize());
        if (written.is_error())
            return call.reply.reject("저장 실패: " + written.error());
    }

    // Each state is locked only to replace its value, one after the other; none is held while the grant
    // or the navigation runs.
    auto entry = app_entry_url(*origin);
    app.states().state<CustomServer>().origin.set(*origin);
    app.states().state<AppUrl>().entry_url.set(entry);
    grant_custom_server(app, *origin);
    navigate_main_window(app, entry);
    call.reply.resolve(origin_answer(*origin));
}

void get_server(platform::PageCall& call)
{
    auto origin = saved_custom_server(*call.app);
    if (!origin)
        return call.reply.resolve(nullptr);
    call.reply.resolve(origin_answer(*origin));
}

void clear_server(platform::PageCall& call)
{
    auto& app = *call.app;
    if (auto file = server_file(app)) {
        // A file that is already gone is what we want anyway.
        std::error_code ignored;
        std::filesystem::remove(file->path(), ignored);
    }
    app.states().state<CustomServer>().origin.set(std::nullopt);
    app.states().state<AppUrl>().entry_url.set(cloud_app_url_parsed());
    navigate_main_window(app, cloud_app_url_parsed());
    call.reply.resolve(nullptr);
}

}
