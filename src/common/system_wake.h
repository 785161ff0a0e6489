#pragma once

// SystemWake: an application global set once at start-up and again after every system wake;
// every chat view observes it to check on a turn that ran while the machine slept. The native
// glue's wake callback may come from any thread, so it only posts to the main thread, where the
// global is updated.

#include <cstdint>

#include "gui/app/app.h"

namespace zephrin::common {

struct SystemWake {
    uint64_t wakes = 0;
};

// Installs the global; from now on `signal_system_wake` reaches `app`, until the relay is stopped
// or `app` is destroyed.
void start_system_wake_relay(gui::App& app);
// Later signals do nothing (the application is going away).
void stop_system_wake_relay();

// Callable from any thread; false when no App hears of it.
bool signal_system_wake();

}  // namespace zephrin::common
