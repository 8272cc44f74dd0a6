#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace base {

// The one writer of the program's diagnostic lines on standard error. The line and its end go out in
// one write, so lines from different threads never tear into each other, and are flushed at once, so
// a line written just before the process ends is not lost. A closed stream makes this do nothing.
inline void write_diagnostic_line(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    (void)std::fwrite(text.data(), 1, text.size(), stderr); // best effort: nowhere else to report to
    (void)std::fflush(stderr);
}

}
