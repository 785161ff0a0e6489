#pragma once

#include "app/launch_state.h"

namespace zephrin::app {

// Runs once the application is up, on the main thread, and owns the launch state from then on.
// Returns when the application has quit.
void finish_launching(LaunchState state);

}  // namespace zephrin::app
