#pragma once

// The application's global key bindings and its application-level action listeners: the settings
// toggles and zoom act wherever the action comes from, once no view of the window handled it.
// Keystrokes are written as on a keyboard with a command key; the keymap's Linux modifier policy
// turns them into Ctrl keystrokes and moves the ones that collide.

namespace gui {
class App;
}

namespace zephrin::app {

// Adds the global bindings in one batch (after the start-up groups and the components' rows) and
// installs the application-level listeners. Runs once at launch, main thread.
void register_global_key_bindings(gui::App& app);

}  // namespace zephrin::app
