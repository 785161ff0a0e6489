#pragma once

// The adapter pool's timings, apart from the pool so that the agent context's options name them
// without parsing the pool.

#include <chrono>

namespace zephrin::agent {

// How often an adapter checks whether anybody still uses it (two idle checks in a row end it), and
// how long a session's close may take to be confirmed.
struct PoolTimings {
    std::chrono::milliseconds idle_interval{30000};
    std::chrono::milliseconds close_timeout{5000};
};

}  // namespace zephrin::agent
