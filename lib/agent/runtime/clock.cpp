/*
 * Supplies one shared system clock, created on the first call.
 */
#include "agent/runtime/clock.h"

namespace zephrin::agent {

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace zephrin::agent
