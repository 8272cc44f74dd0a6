#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/state_file.h"

namespace platform {

// The state files on POSIX file systems: each write goes to a temporary file of a unique name beside the
// file, flushed to disk and renamed over it; a writer holds its temporary file's lock until the rename.

// Anything larger is not one of our files; it is read as no saved value rather than into memory.
inline constexpr std::size_t MAX_STATE_FILE_BYTES = 1 << 20;

// The whole content of a state file; absent when it is missing, cannot be read, is larger than
// MAX_STATE_FILE_BYTES or is not a regular file. A named pipe, socket or device in the file's place is
// never waited on.
[[nodiscard]] std::optional<std::string> read_state_file(std::filesystem::path const&);

// Writes the text to a temporary file of a unique name beside the path, flushed to disk, then renames
// it over the path, so the file holds either the old or the new text whole. Something other than a
// regular file (or a link) in the path's place is left alone and reported. The error is the system's
// description.
base::Status<std::string> replace_state_file(std::filesystem::path const&, std::string_view text);

// Removes the temporary files that writers of this path left behind when they were killed mid-write.
// A temporary file that a live writer is still filling is never touched. replace_state_file does this
// itself; call it at start-up, where a file is only read.
void remove_leftover_state_files(std::filesystem::path const&);

// True when the name is one of the temporary files that replace_state_file uses for `file_name`.
[[nodiscard]] bool is_temporary_state_file_name(std::string_view name, std::string_view file_name);

// The store over the functions above; it lives until the process ends.
[[nodiscard]] StateFileStore const& posix_state_files();

}
