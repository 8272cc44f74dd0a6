#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "base/verify.h"
#include "main/start.h"
#include "platform/desktop.h"

namespace {

// Diagnostics go to standard error; a closed stream must not turn them into failures, nor let a file
// opened later take the stream's number.
void reopen_closed_standard_streams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Close-on-exec here; the copy that becomes the stream does not inherit the flag.
        int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (opened < 0 || opened == descriptor)
            continue;
        ::dup2(opened, descriptor);
        ::close(opened);
    }
}

int run_app()
{
    auto builder = platform::make_desktop_app_builder();
    VERIFY(builder != nullptr);
    return shell::run_app_on(*builder);
}

}

int main()
{
    reopen_closed_standard_streams();
    platform::prepare_desktop_process();
    // A write to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    (void)pthread_setname_np(pthread_self(), "main");
    return run_app();
}
