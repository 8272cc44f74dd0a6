#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/linux/dbus_notifications.h"

namespace {

using platform::os::ShownNotifications;

TEST(ShownNotifications, a_click_is_ours_only_from_the_server_that_gave_the_id)
{
    ShownNotifications shown;
    shown.add(":1.7", 3);
    shown.add(":1.7", 4);
    struct Case {
        std::string_view server;
        std::uint32_t id;
        bool ours;
    };
    Case const cases[] {
        { ":1.7", 3, true },
        { ":1.7", 4, true },
        // Another program's notification on the same server.
        { ":1.7", 5, false },
        // The same number from anyone else on the bus, the server's well-known name included: the bus
        // writes the sender as a unique name, so only an impostor could send under another one.
        { ":1.8", 3, false },
        { "org.freedesktop.Notifications", 3, false },
        { "", 3, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.id));
        EXPECT_EQ(shown.contains(c.server, c.id), c.ours);
    }
}

TEST(ShownNotifications, closed_ones_and_the_oldest_beyond_the_limit_are_forgotten)
{
    ShownNotifications shown;
    shown.add(":1.7", 1);
    shown.add(":1.9", 1);
    // A close reported by another sender changes nothing.
    shown.forget(":1.8", 1);
    EXPECT_TRUE(shown.contains(":1.7", 1));
    shown.forget(":1.7", 1);
    EXPECT_FALSE(shown.contains(":1.7", 1));
    EXPECT_TRUE(shown.contains(":1.9", 1));

    // A server that never says it closed anything does not make the list grow without end.
    for (std::uint32_t id = 100; id < 100 + ShownNotifications::LIMIT; ++id)
        shown.add(":1.7", id);
    EXPECT_FALSE(shown.contains(":1.9", 1));
    EXPECT_TRUE(shown.contains(":1.7", 100));
    EXPECT_TRUE(shown.contains(":1.7", 100 + ShownNotifications::LIMIT - 1));
    shown.add(":1.7", 1000);
    EXPECT_FALSE(shown.contains(":1.7", 100));
    EXPECT_TRUE(shown.contains(":1.7", 101));
}

}
