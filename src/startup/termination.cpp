/*
 * Carries SIGTERM from the handler to the main loop through a pipe: the handler writes a byte, and
 * take drains the read end and reports the first arrival only. The write end sits in a global
 * because a handler gets no context.
 */
#include "startup/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/panic.h"
#include "startup/texts.h"

namespace zephrin::startup {
namespace {

// Written by the signal handler; the pipe is the async-signal-safe wake-up.
int g_wake_fd = -1;

void on_sigterm(int) {
    // The handler can interrupt code that is about to check errno.
    int saved = errno;
    char byte = 1;
    // A full pipe makes this fail, which is harmless: the bytes already waiting keep it readable.
    [[maybe_unused]] auto n = ::write(g_wake_fd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(TerminationSignal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), taken_(other.taken_) {}

TerminationSignal& TerminationSignal::operator=(TerminationSignal&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        taken_ = other.taken_;
    }
    return *this;
}

TerminationSignal::~TerminationSignal() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TerminationSignal::take() {
    bool arrived = false;
    char bytes[64];
    for (;;) {
        // Reads until the pipe is empty, or the loop would keep finding it readable. Without a
        // descriptor nothing has arrived.
        ssize_t n = fd_ >= 0 ? ::read(fd_, bytes, sizeof bytes) : 0;
        if (n > 0) {
            arrived = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!arrived || taken_)
        return false;
    taken_ = true;
    return true;
}

TerminationSignal install_termination_handler() {
    int fds[2];
    // Both ends non-blocking: the handler never waits for room, the loop never waits for a byte.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        panic(text::kNoShutdownWaiter);
    // Set before the handler is installed, so that it never writes to -1.
    g_wake_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0)
        panic(text::kNoShutdownHandler);
    return TerminationSignal(fds[0]);
}

}  // namespace zephrin::startup
