#pragma once

// A serial queue: work runs one item at a time, in the order it was queued, off the caller's
// thread. The bridge's capture and its input each own one, so the state they keep needs no lock.
// Besides plain work a queue runs delayed work, repeating work on a fixed beat, and lets the work
// in progress sleep (which holds the queue, and only it). Tests drive a queue of their own with a
// clock they advance (test_support/manual_queue.h).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The time a thread queue's delayed and repeating work is due by, moved on by hand: a test of
// the thread queue itself advances it instead of waiting on the real clock. Queues made with it
// are woken by each advance.
class ManualQueueTime {
public:
    std::chrono::steady_clock::time_point now() const {
        std::lock_guard<std::mutex> guard(lock_);
        return now_;
    }
    void advance(Duration by) {
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard<std::mutex> guard(lock_);
            now_ += by;
            wakes = wakes_;
        }
        for (const auto& wake : wakes)
            wake();
    }
    void on_advance(std::function<void()> wake) {
        std::lock_guard<std::mutex> guard(lock_);
        wakes_.push_back(std::move(wake));
    }

private:
    mutable std::mutex lock_;
    std::chrono::steady_clock::time_point now_{};
    std::vector<std::function<void()>> wakes_;
};

// A queue on a thread of its own, named after `label`. Dropping it runs the work already queued
// (not the delayed work) and ends the thread. Its timed work keeps the steady clock, or `time`
// when one is given.
std::shared_ptr<SerialQueue> thread_queue(std::string label,
                                          std::shared_ptr<ManualQueueTime> time = nullptr);

}  // namespace zephrin::sim_bridge
