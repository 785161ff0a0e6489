#pragma once

// The agent harnesses as the saved records name them ("Codex", "Claude", "Pi", "Orvik", in their
// stored order), and the harness a new chat starts with on this machine.

#include <array>
#include <string_view>

#include "agent/records/harness.h"

namespace zephrin::persist {

using Harness = agent::Harness;

inline constexpr std::array<std::string_view, 4> kHarnessNames = {"Codex", "Claude", "Pi", "Orvik"};

inline std::string_view harness_name(Harness h) {
    return kHarnessNames[static_cast<size_t>(h)];
}

// Claude when its home folder exists, else Codex, else Pi when theirs exist, else Orvik when its
// folder exists in HOME, else Claude (the agent layer decides).
Harness default_harness();

}  // namespace zephrin::persist
