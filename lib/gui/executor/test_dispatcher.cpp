/*
 * Runs posted work on the caller's thread, in a seeded random order and under a clock that moves
 * only in advance_clock(), so a run can be repeated from its seed. Work waits in a foreground
 * queue, a background list or the timer map; due timers move to the foreground queue, and tick()
 * takes one item from either queue.
 */
#include "gui/executor/test_dispatcher.h"

namespace gui {

TestDispatcher::TestDispatcher(uint64_t seed)
    : seed_(seed), rng_(seed), main_thread_(std::this_thread::get_id()) {
    // A fake epoch well away from zero, so code that subtracts durations from now() stays valid.
    now_ = TimePoint(std::chrono::hours(1));
}

void TestDispatcher::post(Runnable work) {
    std::lock_guard lock(mutex_);
    foreground_.push_back(std::move(work));
}

void TestDispatcher::post_after(Duration delay, Runnable work) {
    std::lock_guard lock(mutex_);
    if (delay < Duration::zero())
        delay = Duration::zero();
    timers_.emplace(std::pair{now_ + delay, next_timer_seq_++}, std::move(work));
}

void TestDispatcher::post_background(Runnable work) {
    std::lock_guard lock(mutex_);
    background_.push_back(std::move(work));
}

TimePoint TestDispatcher::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// Background work runs on the thread that calls tick(), so the flag set around it makes it count
// as off the main thread.
bool TestDispatcher::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_ && !in_background_;
}

// The caller must hold mutex_.
void TestDispatcher::release_due_timers() {
    while (!timers_.empty() && timers_.begin()->first.first <= now_) {
        foreground_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
    }
}

bool TestDispatcher::is_parked() const {
    std::lock_guard lock(mutex_);
    bool timer_due = !timers_.empty() && timers_.begin()->first.first <= now_;
    return foreground_.empty() && background_.empty() && !timer_due;
}

bool TestDispatcher::tick() {
    Runnable work;
    bool background = false;
    {
        std::lock_guard lock(mutex_);
        release_due_timers();
        size_t total = foreground_.size() + background_.size();
        if (total == 0)
            return false;
        // Drawing over all items weighs the two queues by their length.
        size_t pick = std::uniform_int_distribution<size_t>(0, total - 1)(rng_);
        // With 2 foreground and 3 background items, picks 0 and 1 take the front of the foreground
        // queue, which keeps its posting order, and pick 4 takes background_[2].
        if (pick < foreground_.size()) {
            work = std::move(foreground_.front());
            foreground_.pop_front();
        } else {
            pick -= foreground_.size();
            work = std::move(background_[pick]);
            background_.erase(background_.begin() + static_cast<std::ptrdiff_t>(pick));
            background = true;
        }
    }
    // The lock is released by now, since the work may post more or read the clock.
    in_background_ = background;
    work();
    in_background_ = false;
    return true;
}

void TestDispatcher::run_until_parked() {
    while (tick()) {
    }
}

void TestDispatcher::advance_clock(Duration by) {
    TimePoint target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    for (;;) {
        // Runs queued work before each step, so timers it sets count from the current time and may
        // still fall inside this advance.
        run_until_parked();
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first.first > target)
            break;
        now_ = std::max(now_, timers_.begin()->first.first);
    }
    {
        std::lock_guard lock(mutex_);
        now_ = target;
    }
    run_until_parked();
}

}  // namespace gui
