#pragma once

// A start that fails before the session exists (the state folder cannot be made or locked) ends
// the process. Started from a desktop, nobody reads its standard error, so the reason is also
// shown in a plain window of its own: the framework's window with a text and a Quit button, no
// session, no settings, no stores.

#include <string>

#include "gui/element/element.h"

namespace gui {
class App;
}

namespace zephrin::startup {

// The window's content: the heading, `message` as one selectable block and the Quit button
// ("failure-quit"), which quits `app`.
gui::AnyElement startup_failure_view(const std::string& message);

// Shows `message` until the user closes the window or presses Quit. Returns at once when there is
// no display to show it on.
void show_startup_failure(const std::string& message);

}  // namespace zephrin::startup
