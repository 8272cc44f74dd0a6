#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

// The whole content of a small state file; absent when it is missing or cannot be read.
[[nodiscard]] std::optional<std::string> read_state_file(std::filesystem::path const&);

// Writes the text to a temporary file beside the path, flushed to disk, then renames it into place,
// so the file holds either the old or the new text whole. The error is the system's description.
base::Status<std::string> replace_state_file(std::filesystem::path const&, std::string_view text);

}
