/*
 * Keeps awake time as a banked total plus the raw time run since the last resume: `base_` is the
 * total, `start_` the raw reading where the current run began, and an empty `start_` means paused.
 * Readings go through `now_locked`, whose caller must already hold `mutex_`. Deadlines are points
 * on one process's clock, so `checkpoint` records the run id with the time, and `restore` uses
 * both to move them.
 */
#include "app_state/awake_clock.h"

#include <time.h>
#include <unistd.h>

#include "base/panic.h"

namespace zephrin::app_state {
namespace {

constexpr uint32_t kNanosPerSecond = 1'000'000'000;

}  // namespace

AwakeTime awake_add(AwakeTime a, AwakeTime b) {
    uint64_t nanos = uint64_t{a.nanos} + b.nanos;
    uint64_t carry = nanos / kNanosPerSecond;
    // Neither test can wrap: the second adds the seconds only after the first has shown that they
    // fit.
    if (a.secs > UINT64_MAX - b.secs || a.secs + b.secs > UINT64_MAX - carry)
        return kNever;
    return {a.secs + b.secs + carry, static_cast<uint32_t>(nanos % kNanosPerSecond)};
}

AwakeTime awake_sub(AwakeTime a, AwakeTime b) {
    // Clamped to zero, since the unsigned fields would wrap for a deadline already past.
    if (a <= b)
        return {};
    if (a.nanos >= b.nanos)
        return {a.secs - b.secs, a.nanos - b.nanos};
    // Borrows one second: {5, 100} less {3, 200} is {1, 999'999'900}.
    return {a.secs - b.secs - 1, a.nanos + kNanosPerSecond - b.nanos};
}

AwakeTime AwakeClock::monotonic_raw() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        zephrin::panic("cannot read the system awake clock");
    return {static_cast<uint64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

const std::string& AwakeClock::process_run_id() {
    static const std::string id = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        if (ts.tv_sec < 0)
            zephrin::panic("system time is after the Unix epoch");
        unsigned __int128 nanos =
            static_cast<unsigned __int128>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
        std::string digits;
        // Digits come out lowest first, so each goes in at the front; do-while still writes "0"
        // for zero.
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(nanos % 10)));
            nanos /= 10;
        } while (nanos != 0);
        return std::to_string(::getpid()) + ":" + digits;
    }();
    return id;
}

AwakeClock::AwakeClock(RawSource raw, std::string run_id)
    : raw_(std::move(raw)), run_id_(std::move(run_id)) {
    start_ = raw_();
}

AwakeTime AwakeClock::now_locked() const {
    if (!start_)
        return base_;
    return awake_add(base_, awake_sub(raw_(), *start_));
}

AwakeTime AwakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_locked();
}

AwakeTime AwakeClock::deadline(uint64_t seconds) const {
    return awake_add(now(), AwakeTime{seconds, 0});
}

bool AwakeClock::is_due(AwakeTime deadline) const {
    return now() >= deadline;
}

std::optional<AwakeTime> AwakeClock::time_until(AwakeTime deadline) const {
    std::lock_guard lock(mutex_);
    // Paused gives none even for a deadline already past.
    if (!start_)
        return std::nullopt;
    return awake_sub(deadline, now_locked());
}

bool AwakeClock::running() const {
    std::lock_guard lock(mutex_);
    return start_.has_value();
}

void AwakeClock::set_running(bool active) {
    std::function<void()> signal;
    {
        std::lock_guard lock(mutex_);
        if (active != start_.has_value()) {
            // Must come before `start_` changes, because `now_locked` still needs the old value to
            // bank the run that ends here.
            base_ = now_locked();
            if (active)
                start_ = raw_();
            else
                start_.reset();
            ++revision_;
        }
        // Copied under the lock and called after it is released, so the callback may read the
        // clock without deadlocking on `mutex_`.
        signal = signal_;
    }
    if (signal)
        signal();
}

void AwakeClock::set_signal(std::function<void()> signal) {
    std::lock_guard lock(mutex_);
    signal_ = std::move(signal);
}

IdleCheckpoint AwakeClock::checkpoint() const {
    std::lock_guard lock(mutex_);
    return IdleCheckpoint{now_locked(), run_id_.empty() ? process_run_id() : run_id_, revision_};
}

void AwakeClock::restore(const IdleCheckpoint& saved, std::vector<TabState>& tabs,
                         std::vector<ClosedChatState>& closed_chats) const {
    IdleCheckpoint current = checkpoint();
    if (saved.run == current.run)
        return;
    auto reanchor = [&](AwakeTime& deadline) {
        // "Never" is not a point on the old clock: shifting it would make it come.
        if (deadline == kNever)
            return;
        // Saved at 100 with a deadline of 130, 30 seconds are left; if this clock reads 40, the
        // new deadline is 70.
        deadline = awake_add(current.at, awake_sub(deadline, saved.at));
    };
    for (auto& tab : tabs)
        reanchor(tab.idle_deadline);
    for (auto& closed : closed_chats)
        reanchor(closed.tab.idle_deadline);
}

AwakeClock& awake_clock() {
    static AwakeClock clock;
    return clock;
}

}  // namespace zephrin::app_state
