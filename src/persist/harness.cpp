/*
 * Forwards to the agent layer, which makes the choice.
 */
#include "persist/harness.h"

#include "agent/harness_lookups.h"

namespace zephrin::persist {

Harness default_harness() {
    return agent::default_harness();
}

}  // namespace zephrin::persist
