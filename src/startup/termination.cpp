#include "startup/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/panic.h"
#include "startup/texts.h"

namespace zephrin::startup {
namespace {

// Written by the signal handler; the pipe is the async-signal-safe wake-up.
int g_wake_fd = -1;

void on_sigterm(int) {
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] auto n = ::write(g_wake_fd, &byte, 1);
    errno = saved;
}

// Body of the thread "termination".
void termination_listener(int read_fd, instance::PulseSender sender) {
    set_current_thread_name("termination");
    char byte;
    for (;;) {
        ssize_t n = ::read(read_fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        break;
    }
    // Only the first SIGTERM is forwarded; later ones find nobody listening.
    sender.send();
}

}  // namespace

instance::PulseReceiver install_termination_handler() {
    auto channel = instance::make_pulse_channel();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        panic(text::kNoShutdownHandler);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_wake_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0)
        panic(text::kNoShutdownHandler);
    try {
        std::thread(termination_listener, fds[0], std::move(channel.sender)).detach();
    } catch (const std::system_error&) {
        panic(text::kNoShutdownThread);
    }
    return std::move(channel.receiver);
}

}  // namespace zephrin::startup
