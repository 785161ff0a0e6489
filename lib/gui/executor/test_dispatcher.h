#pragma once

// A deterministic dispatcher for tests: everything, background work included, runs on the test's
// thread when the test asks; the clock is fake and moves only through advance_clock. Which
// runnable item goes next is chosen by a seeded generator, so one seed always gives one order and
// different seeds shake out order dependencies. Main-thread work keeps its posting order, as on
// the real loop; background items are picked in any order.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gui/executor/dispatcher.h"

namespace gui {

class TestDispatcher final : public Dispatcher {
public:
    explicit TestDispatcher(uint64_t seed = 0);

    // Runs runnable work (main-thread, background, due timers) until none is left.
    void run_until_parked();
    // Moves the fake clock forward, running each timer at its due time, then runs until parked.
    void advance_clock(Duration by);
    // Runs one runnable item; returns false when parked.
    bool tick();
    bool is_parked() const;
    uint64_t seed() const { return seed_; }

    // Dispatcher
    void post(Runnable work) override;
    void post_after(Duration delay, Runnable work) override;
    void post_background(Runnable work) override;
    TimePoint now() const override;
    bool is_main_thread() const override;

private:
    void release_due_timers();

    uint64_t seed_;
    std::mt19937_64 rng_;
    std::thread::id main_thread_;
    mutable std::mutex mutex_;
    std::deque<Runnable> foreground_;
    std::vector<Runnable> background_;
    std::map<std::pair<TimePoint, uint64_t>, Runnable> timers_;
    uint64_t next_timer_seq_{0};
    TimePoint now_{};
    bool in_background_{false};
};

}  // namespace gui
