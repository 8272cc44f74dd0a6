#include <cerrno>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/restart.h"

namespace {

using platform::os::reap_inherited_children;

// A child that has ended but is not reaped yet, as the earlier program's helpers are after a restart.
pid_t ended_child()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    siginfo_t info {};
    // Waits for it to end without reaping it.
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    return child;
}

TEST(ReapInheritedChildren, ReapsAChildThatHasEnded)
{
    auto child = ended_child();
    ASSERT_GT(child, 0);
    reap_inherited_children();
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}
