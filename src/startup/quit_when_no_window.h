#pragma once

// The application does not stay running without a window: once the last one has closed, it
// quits. Registered once at launch as an observer of window closing; the quit is the framework's
// own, asked for on the next turn of the main loop, after the closing in progress has finished.

namespace gui {
class App;
}

namespace zephrin::startup {

// The observer: quits when no window of the application remains open; otherwise does nothing.
void quit_when_no_window(gui::App& app);

}  // namespace zephrin::startup
