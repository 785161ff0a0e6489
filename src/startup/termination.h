#pragma once

#include "instance/pulse_channel.h"

namespace zephrin::startup {

// Turns SIGTERM into one message on the returned channel. The signal handler only wakes the
// thread "termination", which forwards the first SIGTERM and ends. Failures take the panic path.
instance::PulseReceiver install_termination_handler();

}  // namespace zephrin::startup
