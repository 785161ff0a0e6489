#pragma once

// The lines a reader thread takes from a child's output, handed to one blocked waiter: unbounded,
// so the reader never waits on the consumer, and closed from either side (the reader at the end
// of the output, the consumer when it stops listening). Waits end at a deadline on a `Clock`, so
// a manual clock in tests ends them without real time passing.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent/runtime/clock.h"

namespace zephrin::agent {

class LineChannel : public std::enable_shared_from_this<LineChannel> {
public:
    // False once the receiver has gone: the reader stops.
    bool send(std::string line);
    // The sender is done (end of output or a read error).
    void close_sender();
    // The receiver is done: later sends fail.
    void close_receiver();

    enum class Status { Line, Closed, TimedOut };
    struct Received {
        Status status;
        std::string line;
    };
    // The next line; Closed once the sender closed and every line was taken; TimedOut at
    // `deadline`.
    Received receive(SteadyTime deadline, const Clock& clock);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace zephrin::agent
