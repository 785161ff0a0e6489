#pragma once

// The time every timer of the agent layer reads: idle sleeps, save debounces, refresh spacing,
// held updates and close confirmations. The system clock serves the application; tests own a
// manual clock and advance it, so a 60-second hold is reached at once and never waited for.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace zephrin::agent {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
    // A manual clock moves only when told: waits then arm `at` instead of a system timer.
    virtual bool manual() const { return false; }
    // Manual clocks only: runs `wake` (on the thread that advances the clock) once the clock has
    // reached `deadline`, at once when it already has. Returns a token for `cancel` (0 when the
    // wake already ran). Waiters recheck the time, so a wake that races its wait's end is harmless.
    virtual std::uint64_t at(SteadyTime deadline, std::function<void()> wake) const {
        (void)deadline;
        (void)wake;
        return 0;
    }
    // Forgets a wake that is no longer needed.
    virtual void cancel(std::uint64_t token) const { (void)token; }
};

class SystemClock final : public Clock {
public:
    SteadyTime now() const override { return SteadyClock::now(); }
};

// The system clock, for waits that have no clock of their own to ask (stateless, so shared).
const Clock& system_clock();

class ManualClock final : public Clock {
public:
    SteadyTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool manual() const override { return true; }
    std::uint64_t at(SteadyTime deadline, std::function<void()> wake) const override {
        {
            std::lock_guard lock(mutex_);
            if (deadline > now_) {
                std::uint64_t token = ++last_token_;
                wakes_.emplace(deadline, Wake{token, std::move(wake)});
                armed_.notify_all();
                return token;
            }
        }
        wake();
        return 0;
    }
    void cancel(std::uint64_t token) const override {
        std::lock_guard lock(mutex_);
        std::erase_if(wakes_, [token](const auto& kv) { return kv.second.token == token; });
    }
    // Whether somebody waits for exactly `deadline`: lets a test see that a task is parked on
    // the timer it means before it moves the clock past it.
    bool waits_for(SteadyTime deadline) const {
        std::lock_guard lock(mutex_);
        return wakes_.count(deadline) > 0;
    }
    // Blocks until somebody waits for exactly `deadline`, without polling; `limit` of real time
    // only keeps a broken test from hanging. Returns whether somebody does.
    bool await_waiter(SteadyTime deadline, SteadyClock::duration limit) const {
        std::unique_lock lock(mutex_);
        return armed_.wait_for(lock, limit, [&] { return wakes_.count(deadline) > 0; });
    }
    // Blocks until somebody waits for a deadline after `after` and no later than `until`, and
    // returns the earliest such deadline; none when nobody does within `limit` of real time.
    std::optional<SteadyTime> await_waiter_between(SteadyTime after, SteadyTime until,
                                                   SteadyClock::duration limit) const {
        std::unique_lock lock(mutex_);
        std::optional<SteadyTime> found;
        armed_.wait_for(lock, limit, [&] {
            auto first = wakes_.upper_bound(after);
            if (first != wakes_.end() && first->first <= until)
                found = first->first;
            return found.has_value();
        });
        return found;
    }
    // Moves the clock forward and runs every wake that became due, in deadline order.
    void advance(SteadyClock::duration by) {
        std::multimap<SteadyTime, Wake> due;
        {
            std::lock_guard lock(mutex_);
            now_ += by;
            auto end = wakes_.upper_bound(now_);
            due.insert(wakes_.begin(), end);
            wakes_.erase(wakes_.begin(), end);
        }
        for (auto& [deadline, wake] : due)
            wake.run();
    }

private:
    struct Wake {
        std::uint64_t token;
        std::function<void()> run;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable armed_;
    mutable std::uint64_t last_token_ = 0;
    // Starts at an arbitrary point well after the epoch, so "now minus 30 s" stays positive.
    SteadyTime now_ = SteadyTime(std::chrono::hours(1000));
    mutable std::multimap<SteadyTime, Wake> wakes_;
};

}  // namespace zephrin::agent
