#pragma once

// Comparing saved chat states: a chat's saved revision grows only when its state really changed,
// so saving an unchanged chat again is recognisable.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/child.h"

namespace zephrin::chat {

// Equal kinds and values; integers compare as integers, floating-point values as such; object
// key order does not matter.
bool json_value_equal(const nlohmann::json& a, const nlohmann::json& b);
bool children_equal(const std::vector<agent::Child>& a, const std::vector<agent::Child>& b);
bool recovery_equals(const agent::Recovery& a, const agent::Recovery& b);
// Every field, the directory compared component by component (a trailing separator makes no
// difference), the recoveries with `recovery_equals`.
bool chat_states_equal(const agent::ChatState& a, const agent::ChatState& b);

// The state to save: `current` with the revision of `saved`, raised by one (saturating) when
// the two differ. `saved` becomes the result when it changed.
agent::ChatState next_snapshot(agent::ChatState current, agent::ChatState& saved);

}  // namespace zephrin::chat
