#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::os {

// What the program knows of its own process. Read once, at start, and handed to whatever needs it.
struct ProcessFacts {
    // The program's file as it was at start. Once an update has been renamed over it, /proc/self/exe
    // names the replaced file, while this path names the new one, which a restart must run.
    std::filesystem::path executable;
    // The command line as the kernel keeps it, the program's name first.
    std::vector<std::string> arguments;
    // Empty when the folder is gone or cannot be named.
    std::string working_directory;
};

[[nodiscard]] ProcessFacts read_process_facts();

}
