#pragma once

// SIGTERM as something the main loop can watch: the signal handler writes one byte to a pipe (the
// only async-signal-safe wake-up), and the loop, finding the pipe readable, takes the signal and
// starts the orderly quit. No thread waits for it.

namespace zephrin::startup {

class TerminationSignal {
public:
    explicit TerminationSignal(int read_fd = -1) : fd_(read_fd) {}
    TerminationSignal(TerminationSignal&& other) noexcept;
    TerminationSignal& operator=(TerminationSignal&& other) noexcept;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;
    ~TerminationSignal();

    // The descriptor to watch for readability.
    int fd() const { return fd_; }
    // True once, for the first SIGTERM (also one that came before anybody watched); later ones
    // are read and dropped, so that they start no second quit. Never blocks.
    bool take();

private:
    int fd_;
    bool taken_{false};
};

// Installs the SIGTERM handler. Failures take the panic path.
TerminationSignal install_termination_handler();

}  // namespace zephrin::startup
