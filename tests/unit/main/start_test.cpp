#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "main/commands.h"
#include "main/lifecycle.h"
#include "main/menu_zoom.h"
#include "main/setup.h"
#include "main/start.h"
#include "main/states.h"

namespace {

// Stand-ins for the context builder. They are plain functions, as the thread entry takes them, so what
// they see is kept in these variables.
std::size_t g_seen_stack_size = 0;

void build_empty_context(std::unique_ptr<context::AppContext>& place, context::AssetMap)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &g_seen_stack_size);
        pthread_attr_destroy(&attributes);
    }
    place = std::make_unique<context::AppContext>();
    place->settings.bundle_identifier = "test.context";
}

void fail_context_build(std::unique_ptr<context::AppContext>&, context::AssetMap)
{
    throw context::ContextBuildFailure { "manifest \"core\" could not be read" };
}

std::optional<shell::ContextResult> take(shell::ContextJoinSlot& slot)
{
    return slot.with_lock([](std::optional<shell::ContextResult>& value) { return std::exchange(value, std::nullopt); });
}

TEST(RunApp, registers_services_handlers_and_states_in_order_then_builds_and_runs)
{
    fake::FakeAppBuilder builder;

    auto before = std::chrono::steady_clock::now();
    // An application that quits ends the process with status 0.
    EXPECT_EQ(shell::run_app_on(builder, build_empty_context), 0);
    auto after = std::chrono::steady_clock::now();

    auto log = builder.log();
    std::vector<std::string> const expected {
        "plugin_single_instance",
        "plugin_window_state",
        "plugin_notifications",
        "plugin_updater",
        "plugin_opener",
        "plugin_dialogs",
        "on_menu_event",
        fake::state_entry<shell::PendingDownload>(),
        fake::state_entry<shell::CustomServer>(),
        fake::state_entry<shell::Liveness>(),
        "invoke_handler",
        "setup",
        "on_window_event",
        "build",
        "run",
        "setup_hook",
    };
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

    EXPECT_EQ(builder.single_instance_callback, &shell::focus_main_window);
    EXPECT_EQ(builder.menu_event_callback, &shell::handle_menu_event);
    EXPECT_EQ(builder.command_handler, &shell::dispatch_command);
    EXPECT_EQ(builder.setup_hook, &shell::setup_app);
    EXPECT_EQ(builder.window_event_callback, &shell::handle_window_event);
    EXPECT_EQ(builder.run_event_callback, &shell::handle_run_event);

    auto* app = builder.app();
    ASSERT_NE(app, nullptr);
    // The context from the thread reaches the application whole.
    EXPECT_EQ(app->context().settings.bundle_identifier, "test.context");
    // The context was built on a thread with the larger stack.
    EXPECT_GE(g_seen_stack_size, shell::CONTEXT_THREAD_STACK_SIZE);

    auto& states = app->states();
    EXPECT_EQ(states.state<shell::PendingDownload>().file_name.get(), std::nullopt);
    EXPECT_EQ(states.state<shell::CustomServer>().origin.get(), std::nullopt);
    auto& liveness = states.state<shell::Liveness>();
    // The watchdog's silence counts from start-up.
    auto last_alive = liveness.last_alive.get();
    EXPECT_GE(last_alive, before);
    EXPECT_LE(last_alive, after);
    EXPECT_EQ(liveness.probe_sent.get(), std::nullopt);
    EXPECT_EQ(liveness.last_reload.get(), std::nullopt);
    EXPECT_FALSE(liveness.armed.get());

    ASSERT_TRUE(builder.setup_result().has_value());
    EXPECT_TRUE(builder.setup_result()->is_ok());
}

TEST(RunApp, builds_the_real_context_on_its_thread)
{
    fake::FakeAppBuilder builder;
    EXPECT_EQ(shell::run_app_on(builder), 0);
    ASSERT_NE(builder.app(), nullptr);
    auto const& context = builder.app()->context();
    EXPECT_FALSE(context.settings.bundle_identifier.empty());
    ASSERT_NE(context.assets, nullptr);
}

TEST(ContextThreadEntry, stores_the_context_in_place_of_what_the_slot_held)
{
    auto slot = std::make_shared<shell::ContextJoinSlot>();
    slot->set(shell::ContextResult(base::err(std::string("stale"))));
    shell::app_context_thread_entry({}, slot, build_empty_context);
    auto result = take(*slot);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->is_ok());
    EXPECT_EQ((*result).value()->settings.bundle_identifier, "test.context");
}

TEST(ContextThreadEntry, catches_a_build_failure_and_stores_it)
{
    auto slot = std::make_shared<shell::ContextJoinSlot>();
    shell::app_context_thread_entry({}, slot, fail_context_build);
    auto result = take(*slot);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->is_error());
    EXPECT_EQ(result->error(), "manifest \"core\" could not be read");
}

TEST(RunApp, a_launch_that_handed_over_ends_with_status_0_without_a_line_or_a_run)
{
    fake::FakeAppBuilder builder;
    builder.hand_over();
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell::run_app_on(builder, build_empty_context), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto log = builder.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "run"), 0);
    EXPECT_EQ(builder.app(), nullptr);
}

// Each runs start-up to one of its ends and ends the process with the status start-up returns, as the
// process entry does; the death tests below run them in a child process.
[[noreturn]] void start_on(fake::FakeAppBuilder& builder, shell::ContextBuilder build)
{
    std::exit(shell::run_app_on(builder, build));
}

void start_with_failing_context()
{
    fake::FakeAppBuilder builder;
    start_on(builder, fail_context_build);
}

void start_with_failing_build()
{
    fake::FakeAppBuilder builder;
    builder.fail_build("no display");
    start_on(builder, build_empty_context);
}

void start_with_failing_run()
{
    fake::FakeAppBuilder builder;
    builder.fail_run("the application could not be started again: No such file or directory");
    start_on(builder, build_empty_context);
}

void start_without_room_for_the_context_thread()
{
    // Leave too little address space for the thread's 8 MiB stack.
    long pages = 0;
    if (auto* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    auto limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024;
    rlimit address_space { limit, limit };
    setrlimit(RLIMIT_AS, &address_space);
    start_with_failing_build();
}

class RunAppFailure : public ::testing::Test {
protected:
    // The children start from a fresh copy of the test program, so no thread of this one is cloned.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RunAppFailure, a_failed_context_build_ends_with_one_line_and_status_101)
{
    EXPECT_EXIT(start_with_failing_context(), ::testing::ExitedWithCode(shell::START_FAILURE_EXIT_STATUS),
        "^[^\n]*manifest \"core\" could not be read\n$");
}

TEST_F(RunAppFailure, a_failed_application_build_ends_with_the_korean_message_and_status_101)
{
    // Nothing but the one line: the setup hook never runs, so no window is built.
    EXPECT_EXIT(start_with_failing_build(), ::testing::ExitedWithCode(shell::START_FAILURE_EXIT_STATUS),
        "^텐루 데스크톱을 시작하지 못했어요: no display\n$");
}

TEST_F(RunAppFailure, a_run_that_stopped_ends_with_its_text_alone_and_status_101)
{
    // Only a failed build carries the start-up message; a run that stopped says what stopped it.
    EXPECT_EXIT(start_with_failing_run(), ::testing::ExitedWithCode(shell::START_FAILURE_EXIT_STATUS),
        "^the application could not be started again: No such file or directory\n$");
}

TEST_F(RunAppFailure, a_context_thread_that_cannot_be_created_ends_with_status_101)
{
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer reserves its shadow memory up front and cannot run under a small
    // address-space limit.
    GTEST_SKIP() << "needs an address-space limit, which the address sanitizer cannot run under";
#endif
    EXPECT_EXIT(start_without_room_for_the_context_thread(), ::testing::ExitedWithCode(shell::START_FAILURE_EXIT_STATUS),
        "^unable to create thread with 8MiB stack: [^\n]+\n$");
}

}
