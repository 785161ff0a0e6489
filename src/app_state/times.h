#pragma once

// The two clocks of the saved session: wall-clock times (seconds and nanoseconds since the Unix
// epoch; negative seconds lie before it and cannot be written) and awake-clock times (awake time
// since the awake clock's origin, which does not advance while the machine sleeps).

#include <compare>
#include <cstdint>

namespace zephrin::app_state {

struct WallTime {
    int64_t secs{0};
    uint32_t nanos{0};
    friend bool operator==(const WallTime&, const WallTime&) = default;
    static WallTime now();
};

struct AwakeTime {
    uint64_t secs{0};
    uint32_t nanos{0};
    friend bool operator==(const AwakeTime&, const AwakeTime&) = default;
    friend auto operator<=>(const AwakeTime&, const AwakeTime&) = default;
};

// The process's awake clock (app_state/awake_clock.h), for code that has no clock handed to it.
AwakeTime awake_clock_now();
// The awake time `seconds` from now; an overflowing sum gives the largest time.
AwakeTime awake_clock_deadline(uint64_t seconds);

}  // namespace zephrin::app_state
