#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace context {

// The texts of a JSON list; the error names the field as `what` writes it, when the value is no list or
// holds something that is not a text.
[[nodiscard]] base::Result<std::vector<std::string>, std::string> read_text_list(nlohmann::json const& value, std::string_view what);

}
