#pragma once

#include "diagnostics/watchdog.h"
#include "instance/pulse_channel.h"

namespace zephrin::app {

// What the start sequence hands to the launch: this run's diagnostics (session folder, watchdog
// child) and the receiving ends of the termination and activation channels.
struct LaunchState {
    diagnostics::Diagnostics diagnostics;
    instance::PulseReceiver termination;
    instance::PulseReceiver activations;
};

}  // namespace zephrin::app
