#pragma once

// SystemWake: an application global set once at start-up and again after every system wake;
// every chat view observes it to check on a turn that ran while the machine slept. The native
// glue's wake callback may come from any thread, so it only signals; a task on the main thread
// turns each signal into an update of the global.

#include <cstdint>

#include "gui/app/app.h"

namespace zephrin::chat {

struct SystemWake {
    uint64_t wakes = 0;
};

// Installs the global and starts the relay task. Returns the callback for the native glue.
using WakeSignal = void (*)();
WakeSignal start_system_wake_relay(gui::App& app);

// The relay's signal, callable from any thread; nothing once the relay has ended.
void signal_system_wake();

}  // namespace zephrin::chat
