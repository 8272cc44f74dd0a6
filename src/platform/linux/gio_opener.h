#pragma once

#include <string>

#include <gio/gio.h>

#include "platform/services.h"

namespace platform::os {

// Hands web, mail and phone addresses to the desktop's default handler for their scheme: through GIO's
// application registry, never through a shell. Addresses of any other scheme go nowhere.
class GioOpener final : public Opener {
public:
    // Makes the launch context that tells the started handler about our display (startup
    // notification, the screen to open on): a new reference, or null for none. Called on the main
    // thread, once per launch.
    using LaunchContextFactory = GAppLaunchContext* (*)();

    explicit GioOpener(LaunchContextFactory launch_context = nullptr)
        : m_launch_context(launch_context)
    {
    }

    // Posts the launch to the main loop; false when the text is no web, mail or phone address.
    // The launch's own outcome arrives later and is dropped. Safe from any thread.
    bool open_url(std::string const& url) override;

private:
    LaunchContextFactory m_launch_context;
};

}
