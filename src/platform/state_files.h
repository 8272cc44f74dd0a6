#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// The small files in which the program keeps what it remembers between runs (the company server, the
// zoom factor, window geometry). One writer and one reader for all of them, so every state file shares
// the same guarantees: a reader never waits on what sits in a file's place, a crash never leaves a
// half-written file, and two writers, in one process or two, never mix one file.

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

}
