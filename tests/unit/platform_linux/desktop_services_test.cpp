#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "context/assets.h"
#include "platform/linux/desktop_services.h"

namespace {

std::unique_ptr<context::AppContext> built_in_context()
{
    std::unique_ptr<context::AppContext> place;
    context::build_app_context(place, context::embedded_asset_map());
    return place;
}

// The updater is made from the context's settings and the program file read at start; each failure is
// handed up with the reason that stopped it, and nothing is asked of the network.
TEST(DesktopServicesFactory, makes_an_updater_or_says_what_stops_it)
{
    auto const running = platform::os::read_process_facts();
    ASSERT_TRUE(std::filesystem::is_regular_file(running.executable));
    struct Case {
        std::string name;
        std::function<void(context::AppContext&, platform::os::ProcessFacts&)> change;
        std::string error; // empty: an updater is made
    };
    Case const cases[] {
        { "the built-in settings", [](auto&, auto&) {}, "" },
        { "no settings", [](auto& context, auto&) { context.settings.plugin_settings.erase("updater"); },
            "the updater has no settings" },
        // The settings' own reason, unchanged.
        { "an endpoint without https",
            [](auto& context, auto&) { context.settings.plugin_settings["updater"]["endpoints"] = { "http://updates.example/latest.json" }; },
            "the update endpoint is not an https address" },
        { "a version that is none", [](auto& context, auto&) { context.settings.version = "1.x"; },
            "the application's version is not valid: expected MAJOR.MINOR.PATCH in \"1.x\"" },
        // The program file is the one read at start; once it is gone there is nothing to replace.
        { "a program file that is gone", [](auto&, auto& facts) { facts.executable = "/nonexistent/tenru-desktop"; },
            "the installed program cannot be found" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = built_in_context();
        auto facts = running;
        c.change(*context, facts);
        platform::os::DesktopServicesFactory factory(std::move(facts));
        auto updater = factory.make_updater(*context);
        if (c.error.empty()) {
            ASSERT_TRUE(updater.is_ok()) << updater.error();
            EXPECT_NE(*updater, nullptr);
        } else {
            ASSERT_TRUE(updater.is_error());
            EXPECT_EQ(updater.error(), c.error);
        }
    }
}

}
