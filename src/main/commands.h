#pragma once

#include "platform/page_call.h"

namespace shell {

// Answers one of the eleven page commands; false for any other name (the call stays unanswered).
[[nodiscard]] bool dispatch_command(platform::PageCall&);

}
