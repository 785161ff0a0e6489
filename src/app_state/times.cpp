/*
 * Reads the system's real-time clock for wall times and forwards both awake-clock helpers to the
 * shared clock that awake_clock() returns.
 */
#include "app_state/times.h"

#include <time.h>

#include "app_state/awake_clock.h"

namespace zephrin::app_state {

WallTime WallTime::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

AwakeTime awake_clock_now() {
    return awake_clock().now();
}

AwakeTime awake_clock_deadline(uint64_t seconds) {
    return awake_clock().deadline(seconds);
}

}  // namespace zephrin::app_state
