#pragma once

// The texts the alerts show; an agent's name and status words are the agent status's own.

#include "agent_status/texts.h"

namespace zephrin::alerts::texts {

inline constexpr const char* kCannotPlaySound = "Cannot play alert sound\n";

}  // namespace zephrin::alerts::texts
