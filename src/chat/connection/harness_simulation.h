#pragma once

// HarnessSimulation: the developer tools' simulated harness troubles. The tools arm a failure in
// the agent layer and then set this global naming the harness it applies to; every chat of that
// harness starts its agent again, so that the simulation takes effect at once.

#include <cstdint>
#include <optional>

#include "agent/records/harness.h"

namespace zephrin::chat {

struct HarnessSimulation {
    std::optional<agent::Harness> harness;
    // Raised by every new simulation, so that setting the same harness again is a change.
    uint64_t generation = 0;
};

}  // namespace zephrin::chat
