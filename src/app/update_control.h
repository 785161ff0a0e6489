#pragma once

// UpdateControl: the main window's side of updates: the answer to "Check for updates" (an alert
// when the check ends), the update control in the sidebar and the update notice with its dismiss
// button, drawn from the updater's state. It takes the window's services and its alerts.

#include <string>

#include "gui/element/element.h"

namespace gui {
class App;
}

namespace zephrin::app {

class AlertsHost;
class WindowServices;
struct Frame;

// The update control with element id `id`: nothing, the checking pill, "Update", the progress
// pill or "Restart", as the update state says.
gui::AnyElement render_update_button(std::string id, gui::App& app);

class UpdateControl {
public:
    void install(WindowServices& window, AlertsHost& alerts);
    // A manual release check, answered with an alert when it ends (none when one runs already).
    void check_for_updates();
    // The sidebar's update control and the update notice over the window on `frame`.
    gui::AnyElement render(const Frame& frame) const;

private:
    WindowServices* window_{nullptr};
    AlertsHost* alerts_{nullptr};
};

}  // namespace zephrin::app
