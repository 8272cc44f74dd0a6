#pragma once

#include <string>
#include <vector>

namespace platform::os {

// Becomes the program file anew, in this same process, once the application has ended and run its exit
// handling. Every descriptor but the three standard streams is marked close-on-exec first, so none leaks
// into the new program; the web engine's helper processes see their connections close and end by
// themselves. Returns only when the file cannot be run, with errno set.
void restart_program(std::string const& executable, std::vector<std::string> const& arguments);

// Run first thing at start: a process that has children before it made any was started by a restart, and
// those are the earlier program's helpers. Start-up waits a few seconds for them to end, as they do once
// their connections are closed; any still running then is waited for later, so none stays a zombie.
void reap_inherited_children();

}
