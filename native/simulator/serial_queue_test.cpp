#include "simulator/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zephrin::sim_bridge {
namespace {

using namespace std::chrono_literals;

// Counts what ran and lets a test wait for a count; the wait is bounded only so that a queue
// that never gets there fails instead of hanging the suite.
struct Counter {
    std::mutex lock;
    std::condition_variable changed;
    int count{0};
    void bump() {
        std::lock_guard<std::mutex> guard(lock);
        ++count;
        changed.notify_all();
    }
    bool reaches(int n) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 20s, [&] { return count >= n; });
    }
    int value() {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }
};

// The capture's timer runs on such a queue: it must keep beating, not fire once. The queue's time
// is moved by hand, so each beat is one step of it.
TEST(ThreadQueue, RepeatingWorkKeepsBeatingUntilCancelled) {
    auto time = std::make_shared<ManualQueueTime>();
    auto queue = thread_queue("zephrin.test.repeat", time);
    Counter ticks;
    auto timer = queue->repeating(1ms, 1ms, [&] { ticks.bump(); });
    for (int beat = 1; beat <= 5; ++beat) {
        time->advance(1ms);
        ASSERT_TRUE(ticks.reaches(beat)) << "ticks so far: " << ticks.value();
    }
    queue->sync([&] { timer->cancel(); });
    const int at_cancel = ticks.value();
    // Twenty beats' worth of time later, work due now runs after any beat that would be due.
    time->advance(20ms);
    Counter marker;
    auto after_it = queue->after(0ms, [&] { marker.bump(); });
    ASSERT_TRUE(marker.reaches(1));
    EXPECT_EQ(ticks.value(), at_cancel) << "no tick after the cancel";
}

// Delayed work runs once; plain work runs in the order it was queued, off the caller's thread.
TEST(ThreadQueue, DelayedOnceAndPlainInOrder) {
    auto time = std::make_shared<ManualQueueTime>();
    auto queue = thread_queue("zephrin.test.order", time);
    Counter delayed;
    auto once = queue->after(1ms, [&] { delayed.bump(); });
    std::vector<int> order;
    std::thread::id ran_on;
    for (int i = 0; i < 5; ++i)
        queue->async([&, i] {
            order.push_back(i);
            ran_on = std::this_thread::get_id();
        });
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(delayed.value(), 0) << "not due yet";
    time->advance(1ms);
    ASSERT_TRUE(delayed.reaches(1));
    // A repeating beat queued after it ticks on each step; the delayed work not again.
    Counter beat;
    auto timer = queue->repeating(1ms, 1ms, [&] { beat.bump(); });
    for (int step = 1; step <= 3; ++step) {
        time->advance(1ms);
        ASSERT_TRUE(beat.reaches(step));
    }
    timer->cancel();
    queue->sync([] {});
    EXPECT_EQ(delayed.value(), 1);
}

// Cancelled before it is due, delayed work never runs.
TEST(ThreadQueue, CancelledDelayedWorkNeverRuns) {
    auto time = std::make_shared<ManualQueueTime>();
    auto queue = thread_queue("zephrin.test.cancel", time);
    std::atomic<bool> ran{false};
    auto later = queue->after(5ms, [&] { ran = true; });
    later->cancel();
    Counter marker;
    auto after_it = queue->after(10ms, [&] { marker.bump(); });
    time->advance(10ms);
    ASSERT_TRUE(marker.reaches(1));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zephrin::sim_bridge
