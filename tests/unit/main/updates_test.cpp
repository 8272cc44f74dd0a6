/*
 * Tests that the "update_check" and "update_install" commands are not answered when dispatched but
 * are queued to the worker pool, and that the queued task gives the answer. Each test calls start
 * and then finish, in that order. start dispatches a page call from the main window and checks
 * that nothing has answered yet. finish runs the single queued task and returns what it answered.
 * The fake's updater failure and update outcome are set before start, and they decide that answer.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake/fake_platform.h"
#include "main/commands.h"

namespace {

using nlohmann::json;

class Updates : public ::testing::Test {
protected:
    // Dispatches one update command; the dispatcher must hand it to the pool unanswered.
    std::shared_ptr<fake::CapturedReply> start(std::string command)
    {
        auto call = fake::page_call(app, app.add_window("main"), std::move(command));
        auto answer = fake::capture_reply(call);
        // Taking the count before dispatch and comparing it afterwards shows that the updater is
        // consulted only inside the queued task, never on the dispatching thread.
        auto checks_before = app.updater_record().checks;
        EXPECT_TRUE(shell::dispatch_command(call));
        EXPECT_FALSE(answer->answered);
        EXPECT_EQ(app.pending_spawned_tasks(), 1u);
        EXPECT_EQ(app.updater_record().checks, checks_before);
        return answer;
    }

    // Runs the queued task and returns the answer it gave.
    fake::CapturedReply finish(std::shared_ptr<fake::CapturedReply> const& answer)
    {
        // Expecting exactly one task run also catches a task left over from an earlier start.
        EXPECT_EQ(app.run_spawned_tasks(), 1u);
        EXPECT_TRUE(answer->answered);
        return *answer;
    }

    fake::FakeApp app;
};

TEST_F(Updates, check_answers_the_offered_version)
{
    // Going by the cases below, the outcome fields are a check failure, an offered version and an
    // install failure, in that order.
    app.set_update_outcome({ std::nullopt, "0.2.0", std::nullopt });
    auto answer = finish(start("update_check"));
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, json("0.2.0"));
}

TEST_F(Updates, check_answers_null_for_no_update_and_for_every_failure)
{
    using fake::FakeUpdateOutcome;
    struct Case {
        std::string_view name;
        std::optional<std::string> updater_failure;
        FakeUpdateOutcome outcome;
    };
    // All three resolve with null, so a failing check or an updater that cannot be built looks to
    // the page the same as having no update.
    Case const cases[] {
        { "no update", std::nullopt, {} },
        { "check fails", std::nullopt, { "unreachable endpoint", std::nullopt, std::nullopt } },
        { "no updater", "bad updater settings", { std::nullopt, "0.2.0", std::nullopt } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings persist across iterations, so every case sets both to keep the previous
        // case from leaking in.
        app.set_updater_failure(c.updater_failure);
        app.set_update_outcome(c.outcome);
        auto answer = finish(start("update_check"));
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, nullptr);
    }
}

TEST_F(Updates, install_rejects_with_no_update_or_the_updater_text)
{
    using fake::FakeUpdateOutcome;
    struct Case {
        std::optional<std::string> updater_failure;
        FakeUpdateOutcome outcome;
        std::string rejection;
    };
    // Install rejects rather than resolves: with "no_update" when nothing is offered, otherwise
    // with the failure text unchanged.
    Case const cases[] {
        { std::nullopt, {}, "no_update" },
        { std::nullopt, { "manifest unreadable", std::nullopt, std::nullopt }, "manifest unreadable" },
        { "bad updater settings", {}, "bad updater settings" },
        // A package whose signature does not verify: no restart, the application keeps running.
        { std::nullopt, { std::nullopt, "0.2.0", "signature mismatch" }, "signature mismatch" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.rejection);
        app.set_updater_failure(c.updater_failure);
        app.set_update_outcome(c.outcome);
        auto answer = finish(start("update_install"));
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, json(c.rejection));
    }
    // Events are gathered over all four cases, so zero restarts covers each rejection.
    auto events = app.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 0);
}

TEST_F(Updates, install_checks_again_instead_of_trusting_an_earlier_check)
{
    app.set_update_outcome({ std::nullopt, "0.2.0", std::nullopt });
    EXPECT_EQ(finish(start("update_check")).value, json("0.2.0"));
    app.set_update_outcome(fake::FakeUpdateOutcome {});
    auto answer = finish(start("update_install"));
    EXPECT_EQ(answer.value, json("no_update"));
    // Two checks prove the install did not reuse the first check's offer of 0.2.0; its own check
    // found nothing.
    EXPECT_EQ(app.updater_record().checks, 2);
}

TEST_F(Updates, a_successful_install_restarts_the_application)
{
    app.set_update_outcome({ std::nullopt, "0.2.0", std::nullopt });
    (void)start("update_install");
    // The restart ends the process, so the task runs inside a death test and only its exit status
    // and the "fake restart" output are checked.
    EXPECT_EXIT(app.run_spawned_tasks(), testing::ExitedWithCode(fake::FakeApp::RESTART_EXIT_STATUS), "fake restart");
}

}
