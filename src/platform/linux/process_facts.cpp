/*
 * Reads the executable path, the command line and the working folder from /proc and the process's
 * own state, falling back to a usable default wherever one cannot be read.
 */
#include "platform/linux/process_facts.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::os {

namespace {

// The arguments in the kernel's form: each one ended by a zero byte.
std::vector<std::string> split_command_line(std::string const& bytes)
{
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        arguments.push_back(bytes.substr(start, end - start));
        // A final zero byte ends the loop with no empty argument after it, while empty arguments
        // inside are kept: "a\0\0b\0" gives "a", "", "b".
        start = end + 1;
    }
    return arguments;
}

}

ProcessFacts read_process_facts()
{
    ProcessFacts facts;
    std::error_code error;
    facts.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || facts.executable.empty())
        facts.executable = "/proc/self/exe";

    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    // An unreadable file gives no bytes and so no arguments.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    facts.arguments = split_command_line(bytes);

    auto folder = std::filesystem::current_path(error);
    if (!error)
        facts.working_directory = folder.string();
    return facts;
}

}
