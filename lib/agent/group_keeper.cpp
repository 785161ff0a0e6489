#include "agent/group_keeper.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zephrin::agent {
namespace {

// The application has ended: the group goes, the watcher with it.
void end_group(int) {
    ::kill(0, SIGKILL);
    ::_exit(137);
}

// Runs in the child of a fork: only async-signal-safe calls.
[[noreturn]] void watch_group(pid_t application, pid_t child) {
    if (::setpgid(0, child) != 0)
        ::_exit(0);  // the group is gone already
    struct sigaction action {};
    action.sa_handler = end_group;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    // The application's threads may block signals (its termination thread waits for them).
    sigset_t only_term;
    sigfillset(&only_term);
    sigdelset(&only_term, SIGTERM);
    ::sigprocmask(SIG_SETMASK, &only_term, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The application may have ended before the signal was armed.
    if (::getppid() != application)
        end_group(0);
    // The watcher holds none of the application's descriptors: a pipe end kept open here would
    // keep a reader of the application waiting for an end of file.
    ::syscall(SYS_close_range, 0u, ~0u, 0u);
    const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (child_fd < 0)
        ::_exit(0);
    pollfd ended{child_fd, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

}  // namespace

pid_t start_group_watcher(pid_t child) {
    const pid_t application = ::getpid();
    const pid_t watcher = ::fork();
    if (watcher == 0)
        watch_group(application, child);
    if (watcher > 0)
        ::setpgid(watcher, child);
    return watcher;
}

void reap_group_watcher(pid_t watcher) {
    if (watcher <= 0)
        return;
    int status = 0;
    while (::waitpid(watcher, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace zephrin::agent
