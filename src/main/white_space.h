#pragma once

#include <string_view>

namespace shell {

// Removes characters with the Unicode White_Space property from both ends of UTF-8 text.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}
