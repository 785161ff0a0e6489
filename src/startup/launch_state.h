#pragma once

#include <filesystem>

#include "diagnostics/watchdog.h"
#include "instance/instance.h"
#include "startup/termination.h"

namespace zephrin::startup {

// What the start sequence hands to the launch: this run's diagnostics (session folder, watchdog
// child), the termination signal and the activation socket for the main loop to watch, and the
// folder a window without a saved session starts on.
struct LaunchState {
    diagnostics::Diagnostics diagnostics;
    TerminationSignal termination;
    instance::ActivationSocket activations;
    std::filesystem::path folder;
};

}  // namespace zephrin::startup
