#pragma once

#include <filesystem>

#include "diagnostics/watchdog.h"
#include "instance/pulse_channel.h"

namespace zephrin::startup {

// What the start sequence hands to the launch: this run's diagnostics (session folder, watchdog
// child), the receiving ends of the termination and activation channels, and the folder a window
// without a saved session starts on.
struct LaunchState {
    diagnostics::Diagnostics diagnostics;
    instance::PulseReceiver termination;
    instance::PulseReceiver activations;
    std::filesystem::path folder;
};

}  // namespace zephrin::startup
