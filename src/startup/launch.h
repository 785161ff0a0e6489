#pragma once

#include <functional>

#include "startup/launch_state.h"

namespace gui {
class App;
}

namespace zephrin::startup {

class LaunchStores;

// Creates the UI application (with the embedded assets and built-in fonts) and runs it; `state`
// goes to the launch closure, which the loop calls once on the main thread when it is up. Returns
// the exit status once the application has quit.
int run_until_quit(LaunchState state);

// Whether a display server is named: without one the UI toolkit could only abort.
bool display_available();

// The launch set-up: runs on the main thread inside the running loop and owns the launch state
// from then on.
// `stores` are the stores opened beside the display connection, taken once.
void finish_launching(LaunchState state, gui::App& app, LaunchStores& stores);

// `observer` runs once, after the main window's first frame has been presented: where a start-up
// measurement ends. Set before the launch.
void observe_first_frame(std::function<void(gui::App&)> observer);

}  // namespace zephrin::startup
