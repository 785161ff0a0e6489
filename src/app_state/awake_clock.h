#pragma once

// AwakeClock: time that passes only while the machine is awake, the user's session is the active
// one and the screen is unlocked. Tabs go dormant after a fixed amount of this use time, not wall
// time. The clock starts near zero in every process; the checkpoint stored with the session lets
// the next process carry each tab's remaining time over.
//
// One mutex guards the state, so the clock may be read from any thread; the native observer's
// callback (main thread) is the only thing that pauses and resumes it. The raw source is
// CLOCK_MONOTONIC, which on Linux does not advance while the system is suspended; the pause for a
// locked or inactive session comes from the observer.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_state/session_state.h"
#include "app_state/session_store.h"
#include "app_state/times.h"

namespace zephrin::app_state {

// The largest duration: a deadline that never comes.
inline constexpr AwakeTime kNever{UINT64_MAX, 999'999'999};

// Saturating arithmetic on awake times (durations since the clock's zero).
AwakeTime awake_add(AwakeTime a, AwakeTime b);
AwakeTime awake_sub(AwakeTime a, AwakeTime b);

class AwakeClock {
public:
    // A raw reading of a clock that stops while the machine sleeps.
    using RawSource = std::function<AwakeTime()>;

    // Running from the first reading, with the process's own run id. Tests pass their own source
    // and run id.
    explicit AwakeClock(RawSource raw = monotonic_raw, std::string run_id = {});

    AwakeTime now() const;
    // Now plus `seconds`, keeping now's nanoseconds; an overflowing sum is `kNever`.
    AwakeTime deadline(uint64_t seconds) const;
    bool is_due(AwakeTime deadline) const;
    // None while paused; otherwise the time left, zero when already due.
    std::optional<AwakeTime> time_until(AwakeTime deadline) const;
    bool running() const;

    // Pauses or resumes; each change counts in the revision. The signal runs afterwards, outside
    // the lock, whether or not anything changed.
    void set_running(bool active);
    void set_signal(std::function<void()> signal);

    IdleCheckpoint checkpoint() const;

    // Re-anchors the idle deadlines of a session saved by another process onto this clock: each
    // keeps the awake time it had left when `saved` was taken. A deadline of `kNever` stays never.
    void restore(const IdleCheckpoint& saved, std::vector<TabState>& tabs,
                 std::vector<ClosedChatState>& closed_chats) const;

    static AwakeTime monotonic_raw();
    // "<pid>:<wall-clock nanoseconds since the epoch>", made once per process.
    static const std::string& process_run_id();

private:
    AwakeTime now_locked() const;

    mutable std::mutex mutex_;
    RawSource raw_;
    std::string run_id_;
    std::optional<AwakeTime> start_;
    AwakeTime base_;
    uint64_t revision_{0};
    std::function<void()> signal_;
};

// The process's clock, created running on first use.
AwakeClock& awake_clock();

}  // namespace zephrin::app_state
