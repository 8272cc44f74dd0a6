/*
 * VERIFY and VERIFY_NOT_REACHED print the failing text with its file and line to standard error,
 * flush the stream, and abort. No build setting turns them off.
 */
#pragma once

#include <cstdio>
#include <cstdlib>

// Programming errors end the process in every build, with the place that found them.
namespace base::detail {
[[noreturn]] inline void verification_failed(char const* expression, char const* file, int line)
{
    std::fprintf(stderr, "VERIFICATION FAILED: %s at %s:%d\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}
}

// The do-while(0) wrapper makes the macro a single statement, so it works after an unbraced if.
#define VERIFY(expression)                                                        \
    do {                                                                          \
        if (!static_cast<bool>(expression))                                       \
            ::base::detail::verification_failed(#expression, __FILE__, __LINE__); \
    } while (0)

#define VERIFY_NOT_REACHED() ::base::detail::verification_failed("not reached", __FILE__, __LINE__)
