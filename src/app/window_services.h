#pragma once

// WindowServices: what every part of the main window may ask of the window itself: the window
// model, the window on screen, the way back into the window's update, the session save, where the
// keys go at the next frame, and the two moves that only the window can make because they touch
// every part (showing a tab, and going back to the work after an overlay). The window implements
// it and hands it to each part as it installs them; a part asks nothing else of the window.

#include <cstdint>

#include "app/window_link.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::workbench {
class Workbench;
}

namespace zephrin::app {

// Where the keys go at the next frame, as this frame's events asked.
struct KeysNext {
    // The active pane takes them (a tab shown, a pane swapped or moved).
    bool pane{false};
    // The window's own view takes them back (an overlay closed without a tab to go to).
    bool window{false};
};

class WindowServices {
public:
    virtual gui::App& app() const = 0;
    virtual workbench::Workbench& workbench() = 0;
    virtual const workbench::Workbench& workbench() const = 0;
    // The main window, once it drew its first frame.
    virtual gui::Window* main_window() const = 0;
    virtual const WindowLink& link() const = 0;
    // The quit began: nothing new opens, nothing is saved.
    virtual bool quitting() const = 0;
    virtual void save_session() = 0;
    // Quits the application once the window's update is over (the launch's ordered quit).
    virtual void quit_application() = 0;
    virtual KeysNext& keys_next() = 0;
    // After the next frame, gives the window's own view the keys when nothing drawn holds them.
    virtual void keys_to_window_if_lost(gui::Window& window) = 0;
    // Brings the main window to the front with the window's own view focused; none before the
    // first frame.
    virtual gui::Window* raise_main_window() = 0;
    // The window's own view takes the keys in `window` now (an action must start from it).
    virtual void focus_own_view(gui::Window& window) = 0;
    // Shows tab `id` (0: none) with the keys in its active pane: a rename in progress ends, the
    // palette or the chat history closes, the alerts follow, the session is saved.
    virtual void activate_tab(uint32_t id) = 0;
    // Shows workspace `id` as a switch to it does: its active tab with the keys, the filter empty.
    virtual void activate_workspace(uint32_t id) = 0;
    // Back to the work after a settings change or a dismissed overlay: the overlay closes and the
    // active tab (or, without one, the window) takes the keys.
    virtual void refresh_after_settings() = 0;

protected:
    ~WindowServices() = default;
};

}  // namespace zephrin::app
