#include "main/start.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string_view>
#include <variant>

#include "base/diagnostics.h"
#include "main/commands.h"
#include "main/lifecycle.h"
#include "main/menu_zoom.h"
#include "main/setup.h"
#include "main/states.h"

namespace shell {

namespace {

// Every start that does not end with the event loop ends here: one line, then the start-failure status.
[[nodiscard]] int fail_start(std::string_view line)
{
    base::write_diagnostic_line(line);
    return START_FAILURE_EXIT_STATUS;
}

struct ContextThreadStart {
    context::AssetMap assets;
    std::shared_ptr<ContextJoinSlot> slot;
    ContextBuilder build;
};

void* context_thread_main(void* argument)
{
    std::unique_ptr<ContextThreadStart> start(static_cast<ContextThreadStart*>(argument));
    app_context_thread_entry(std::move(start->assets), std::move(start->slot), start->build);
    return nullptr;
}

// Runs the context builder on its own thread and waits for it. The error is the line start-up ends with.
ContextResult build_context_on_thread(context::AssetMap assets, ContextBuilder build)
{
    auto slot = std::make_shared<ContextJoinSlot>();
    auto start = std::make_unique<ContextThreadStart>(ContextThreadStart { std::move(assets), slot, build });

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_SIZE);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, context_thread_main, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return base::err(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    // The thread owns its start record from here on.
    (void)start.release();
    // A name only helps when looking at the process from outside; a failure is of no consequence.
    (void)pthread_setname_np(thread, "app-context");

    pthread_join(thread, nullptr);
    auto result = slot->with_lock([](std::optional<ContextResult>& value) { return std::exchange(value, std::nullopt); });
    if (!result)
        return base::err(std::string("the application context thread ended without a result"));
    if (result->is_error())
        return base::err("the application context failed while it was being created: " + result->error());
    return std::move(*result);
}

}

void build_app_context_shim(std::unique_ptr<context::AppContext>& place, context::AssetMap assets)
{
    context::build_app_context(place, std::move(assets));
}

void app_context_thread_entry(context::AssetMap assets, std::shared_ptr<ContextJoinSlot> slot, ContextBuilder build)
{
    std::optional<ContextResult> result;
    // Nothing may leave a thread's start routine; a failure goes to start-up through the slot instead.
    try {
        std::unique_ptr<context::AppContext> place;
        build(place, std::move(assets));
        result.emplace(std::move(place));
    } catch (context::ContextBuildFailure const& failure) {
        result.emplace(base::err(failure.description));
    } catch (std::exception const& failure) {
        result.emplace(base::err(std::string(failure.what())));
    } catch (...) {
        result.emplace(base::err(std::string("unknown failure")));
    }
    slot->with_lock([&](std::optional<ContextResult>& value) { value = std::move(result); });
}

int run_app_on(platform::AppBuilder& builder, ContextBuilder build)
{
    builder.plugin_single_instance(focus_main_window);
    builder.plugin_window_state();
    builder.plugin_notifications();
    builder.plugin_updater();
    builder.plugin_opener();
    builder.plugin_dialogs();

    builder.on_menu_event(handle_menu_event);

    builder.states().manage(std::make_shared<PendingDownload>());
    builder.states().manage(std::make_shared<CustomServer>());
    // The platform's clock is the steady clock; the application that would hand it out does not exist yet.
    builder.states().manage(std::make_shared<Liveness>(std::chrono::steady_clock::now()));

    builder.invoke_handler(dispatch_command);
    builder.setup(setup_app);
    builder.on_window_event(handle_window_event);

    auto context = build_context_on_thread(context::embedded_asset_map(), build);
    if (context.is_error())
        return fail_start(context.error());

    auto built = builder.build(context.release_value());
    if (built.is_error())
        return fail_start("텐루 데스크톱을 시작하지 못했어요: " + built.error());
    auto started = built.release_value();
    // The running instance has this launch's arguments: nothing is left to do here.
    if (std::holds_alternative<platform::HandedOver>(started))
        return 0;

    auto ran = builder.run(std::get<std::unique_ptr<platform::App>>(std::move(started)), handle_run_event);
    if (ran.is_error())
        return fail_start(ran.error());
    return 0;
}

}
