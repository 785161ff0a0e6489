#pragma once

// A serial queue: work runs one item at a time, in the order it was queued, off the caller's
// thread. The bridge's capture and its input each own one, so the state they keep needs no lock.
// Besides plain work a queue runs delayed work, repeating work on a fixed beat, and lets the work
// in progress sleep (which holds the queue, and only it). Tests drive a queue of their own with a
// clock they advance (test_support/manual_queue.h).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zephrin::sim_bridge {

using Duration = std::chrono::nanoseconds;

// Delayed or repeating work that can be called off before it runs (again).
class Scheduled {
public:
    virtual ~Scheduled() = default;
    virtual void cancel() = 0;
};

class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and returns once it has run; on the queue itself it runs at once.
    virtual void sync(std::function<void()> work) = 0;
    virtual std::shared_ptr<Scheduled> after(Duration delay, std::function<void()> work) = 0;
    // First `first` from now, then every `interval` after that first time, until cancelled.
    virtual std::shared_ptr<Scheduled> repeating(Duration first, Duration interval,
                                                 std::function<void()> tick) = 0;
    // Holds the work in progress; called only from work on this queue.
    virtual void sleep(Duration duration) = 0;
    virtual const std::string& label() const = 0;
};

// A queue on a thread of its own, named after `label`. Dropping it runs the work already queued
// (not the delayed work) and ends the thread.
std::shared_ptr<SerialQueue> thread_queue(std::string label);

}  // namespace zephrin::sim_bridge
