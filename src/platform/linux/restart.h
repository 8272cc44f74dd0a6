#pragma once

#include <string>
#include <vector>

namespace platform::os {

// Becomes the program file anew, in this same process, once the application has ended and run its exit
// handling. The process first ends and reaps the children it still has (the web engine's helper processes),
// so none outlives it as a zombie of the new program, and marks every descriptor but the three standard
// streams close-on-exec, so none leaks into it. Returns only when the file cannot be run, with errno set.
void restart_program(std::string const& executable, std::vector<std::string> const& arguments);

}
