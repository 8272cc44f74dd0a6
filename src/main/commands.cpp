#include "main/commands.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "base/diagnostics.h"
#include "main/arguments.h"
#include "main/downloads.h"
#include "main/names.h"
#include "main/navigation.h"
#include "main/server.h"
#include "main/states.h"
#include "main/updates.h"
#include "platform/app.h"

namespace shell {

namespace {

constexpr std::string_view PREVIEW_TITLE = "텐루 미리보기";
constexpr platform::LogicalSize PREVIEW_SIZE { 980, 740 };

// A shared state the command needs; the reply has been rejected when it is missing.
template<typename State>
State* read_state(platform::PageCall& call, std::string_view name)
{
    auto* state = call.app->states().try_state<State>();
    if (!state)
        call.reply.reject("state `" + std::string(name) + "` is not registered for command `" + call.command + "`");
    return state;
}

void alive(platform::PageCall& call)
{
    auto* liveness = read_state<Liveness>(call, "Liveness");
    if (!liveness)
        return;
    // 1. Read the clock first, so time spent waiting for a lock does not age the sign of life.
    auto now = call.app->clock().now();
    // 2. Each field has its own lock; they are taken one after the other.
    liveness->last_alive.set(now);
    liveness->probe_sent.set(std::nullopt);
    liveness->armed.set(true);
    call.reply.resolve(nullptr);
}

void set_badge(platform::PageCall& call)
{
    auto args = read_args<SetBadgeArgs>(call);
    if (args.is_error())
        return call.reply.reject(args.release_error());
    if (call.window) {
        auto count = args->count;
        auto badge = count > 0 ? std::optional(count) : std::nullopt;
        auto status = call.window->set_badge_count(badge);
        if (status.is_error())
            base::write_diagnostic_line("set_badge_count 실패: " + status.error());
    }
    call.reply.resolve(nullptr);
}

void notify_msg(platform::PageCall& call)
{
    auto args = read_args<NotifyMsgArgs>(call);
    if (args.is_error())
        return call.reply.reject(args.release_error());
    // Best effort: the page is not told whether the desktop showed it.
    (void)call.app->notifications().show(args->title, args->body);
    call.reply.resolve(nullptr);
}

void open_external(platform::PageCall& call)
{
    auto args = read_args<OpenExternalArgs>(call);
    if (args.is_error())
        return call.reply.reject(args.release_error());
    // Only web and mail addresses go to the system, byte for byte as the page wrote them.
    auto const& text = args->url;
    if (text.starts_with("https://") || text.starts_with("http://") || text.starts_with("mailto:"))
        (void)call.app->opener().open_url(text);
    call.reply.resolve(nullptr);
}

bool is_acceptable_preview(platform::App& app, url::Url const& url)
{
    if (auto server = saved_custom_server(app); server && shell::same_origin(url, *server))
        return true;
    // Only the cloud over https: not its http form, not the sign-in hosts, not our own pages.
    return url.scheme == "https" && url.host && is_cloud_host(*url.host);
}

void show_preview(platform::App& app, url::Url const& url)
{
    // Each step is best effort, and one that fails does not stop the next.
    if (auto preview = app.window(PREVIEW_WINDOW_LABEL)) {
        auto literal = nlohmann::json(url.serialize()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        (void)preview->evaluate_script("location.replace(" + literal + ")");
        (void)preview->show();
        (void)preview->set_focus();
        return;
    }
    platform::WindowSettings settings;
    settings.label = PREVIEW_WINDOW_LABEL;
    settings.page = url;
    settings.title = PREVIEW_TITLE;
    settings.inner_size = PREVIEW_SIZE;
    set_preview_download_naming(settings, app);
    (void)app.build_window(std::move(settings));
}

void open_preview(platform::PageCall& call)
{
    auto args = read_args<OpenPreviewArgs>(call);
    if (args.is_error())
        return call.reply.reject(args.release_error());
    if (auto url = url::parse(args->url); url && is_acceptable_preview(*call.app, *url))
        show_preview(*call.app, *url);
    call.reply.resolve(nullptr);
}

void expect_download(platform::PageCall& call)
{
    auto* pending = read_state<PendingDownload>(call, "PendingDownload");
    if (!pending)
        return;
    auto args = read_args<ExpectDownloadArgs>(call);
    if (args.is_error())
        return call.reply.reject(args.release_error());
    // An earlier name that no download took is replaced.
    pending->file_name.set(std::move(args->name));
    call.reply.resolve(nullptr);
}

// Runs the body on the worker pool; the task owns the call and answers it.
void spawn_task(platform::PageCall& call, void (*body)(platform::PageCall&))
{
    auto& app = *call.app;
    // The pool takes copyable tasks, so the move-only call is held through a shared owner.
    auto owned = std::make_shared<platform::PageCall>(std::move(call));
    app.spawn([owned, body] { body(*owned); });
}

void spawn_update_check(platform::PageCall& call) { spawn_task(call, update_check); }
void spawn_update_install(platform::PageCall& call) { spawn_task(call, update_install); }

struct Command {
    std::string_view name;
    void (*run)(platform::PageCall&);
};

constexpr std::array COMMANDS {
    Command { "alive", alive },
    Command { "set_badge", set_badge },
    Command { "notify_msg", notify_msg },
    Command { "open_external", open_external },
    Command { "open_preview", open_preview },
    Command { "expect_download", expect_download },
    Command { "update_check", spawn_update_check },
    Command { "update_install", spawn_update_install },
    Command { "set_server", set_server },
    Command { "get_server", get_server },
    Command { "clear_server", clear_server },
};

}

bool dispatch_command(platform::PageCall& call)
{
    auto it = std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](Command const& command) { return command.name == call.command; });
    if (it == COMMANDS.end())
        return false;
    VERIFY(call.app != nullptr);
    it->run(call);
    return true;
}

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (auto const& command : COMMANDS)
        names.push_back(command.name);
    return names;
}

}
