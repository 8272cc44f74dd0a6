#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/state_files.h"

namespace shell {

// The shell's state files go through the platform's one reader and writer: absent when a file is
// missing, unreadable or not a regular file; replaced whole through a temporary file of a unique name.
using platform::read_state_file;
using platform::remove_leftover_state_files;
using platform::replace_state_file;

}
