#include "app_state/times.h"

#include <time.h>

#include <limits>

namespace zephrin::app_state {

WallTime WallTime::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

AwakeTime awake_clock_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<uint64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

AwakeTime awake_clock_deadline(uint64_t seconds) {
    AwakeTime now = awake_clock_now();
    if (now.secs > std::numeric_limits<uint64_t>::max() - seconds)
        return {std::numeric_limits<uint64_t>::max(), 999'999'999};
    return {now.secs + seconds, now.nanos};
}

}  // namespace zephrin::app_state
