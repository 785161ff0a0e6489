/*
 * Checks when the pool starts workers, what its destructor finishes, how workers are named and
 * when they end. Most tests post closures that block in a Gate, wait until a known number of
 * workers are inside, look at the pool, and then open the gate. That handshake replaces sleeping,
 * so the thread counts do not depend on how fast workers are scheduled.
 */
#include "gui/executor/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/panic.h"
#include "base/testing/wait.h"

namespace gui {
namespace {

// Holds posted work until opened, so the test decides when workers are busy.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Counts the caller before blocking, so wait_for_waiting can see it. The count never goes
    // down: it is the number of arrivals so far, not of closures blocked now.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // Blocked workers and the test thread share one condition variable, so notify_one could
        // wake a worker whose condition is still false and leave the test asleep.
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void wait_for_waiting(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_{false};
    int waiting_{0};
};

TEST(ThreadPool, StartsWorkersOnlyForWorkThatFindsNoneIdle) {
    ThreadPool pool("pool-test", 4);
    EXPECT_EQ(pool.thread_count(), 0u) << "no thread before any work";

    // Two pieces of work that block: the second finds the first worker busy.
    Gate gate;
    pool.post([&] { gate.pass(); });
    pool.post([&] { gate.pass(); });
    gate.wait_for_waiting(2);
    EXPECT_EQ(pool.thread_count(), 2u);
    gate.open();
    pool.wait_until_idle();

    // Work posted one at a time always finds an idle worker.
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        pool.post([&] { ++done; });
        // Returns only after the closure has run and its worker is idle again, so the plain int
        // has one writer at a time, and the next post sees a queue of 1 against 2 idle workers and
        // starts nothing.
        pool.wait_until_idle();
    }
    EXPECT_EQ(done, 5);
    EXPECT_EQ(pool.thread_count(), 2u);

    // More blocking work than idle workers starts more, up to the pool's size.
    Gate second;
    for (int i = 0; i < 6; ++i)
        pool.post([&] { second.pass(); });
    // Only four of the six closures can arrive while the gate is shut; the other two stay queued
    // behind the size limit, so waiting for six would hang.
    second.wait_for_waiting(4);
    EXPECT_EQ(pool.thread_count(), 4u);
    second.open();
    pool.wait_until_idle();
}

TEST(ThreadPool, FinishesQueuedWorkBeforeItIsDestroyed) {
    // Outlives the pool, whose destructor joins the worker; the read after the block therefore
    // needs no lock.
    int done = 0;
    {
        ThreadPool pool("pool-test", 1);
        Gate gate;
        pool.post([&] { gate.pass(); });
        for (int i = 0; i < 3; ++i)
            pool.post([&] { ++done; });
        gate.wait_for_waiting(1);
        gate.open();
    }
    EXPECT_EQ(done, 3);
}

TEST(ThreadPool, IndexedNamesCountWorkersFromZero) {
    ThreadPool pool("file-search", 3, ThreadPool::ThreadNames::Indexed);
    Gate gate;
    std::mutex mutex;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        pool.post([&] {
            {
                std::lock_guard lock(mutex);
                names.push_back(zephrin::current_thread_name());
            }
            // Keeps each worker occupied after recording its name. Otherwise one worker could run
            // two closures and its name would appear twice.
            gate.pass();
        });
    gate.wait_for_waiting(3);
    gate.open();
    pool.wait_until_idle();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file-search-0", "file-search-1", "file-search-2"}));
}

TEST(ThreadPool, WorkersIdleForTheIdleEndGoAndLaterWorkStartsThemAgain) {
    using namespace std::chrono_literals;
    ThreadPool pool("idle-test", 2, ThreadPool::ThreadNames::Indexed, 1ms);
    std::mutex mutex;
    std::vector<std::string> names;
    auto record = [&] {
        std::lock_guard lock(mutex);
        names.push_back(zephrin::current_thread_name());
    };
    for (int round = 0; round < 3; ++round) {
        Gate gate;
        pool.post([&] {
            record();
            gate.pass();
        });
        pool.post([&] {
            record();
            gate.pass();
        });
        gate.wait_for_waiting(2);
        EXPECT_EQ(pool.thread_count(), 2u);
        gate.open();
        // Both workers must be gone before the next round, so that free_index hands out 0 and 1
        // again. Three rounds then record each name three times.
        ASSERT_TRUE(zephrin::testing::wait_until([&] { return pool.thread_count() == 0; }));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"idle-test-0", "idle-test-0", "idle-test-0",
                                               "idle-test-1", "idle-test-1", "idle-test-1"}));
}

}  // namespace
}  // namespace gui
