#pragma once

#include <string_view>
#include <vector>

#include "platform/page_call.h"

namespace shell {

// Answers one of the eleven page commands; false for any other name (the call stays unanswered).
[[nodiscard]] bool dispatch_command(platform::PageCall&);

// The names of the page commands, in the dispatcher's order.
[[nodiscard]] std::vector<std::string_view> command_names();

}
