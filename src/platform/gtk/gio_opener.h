#pragma once

#include <string>

#include "platform/services.h"

namespace platform::gtk {

// Hands addresses to the desktop's default handler for their scheme, the way a file manager would:
// through GIO's application registry, never through a shell.
class GioOpener final : public Opener {
public:
    // Posts the launch to the main loop; false only when the text carries no URI scheme.
    // The launch's own outcome arrives later and is dropped. Safe from any thread.
    bool open_url(std::string const& url) override;
};

}
