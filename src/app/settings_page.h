#pragma once

// The settings page: the command table's switches grouped by category, and the choice of what a
// new tab or tile starts with, drawn in the content area while no tab is shown.

#include <string>

#include "components/ui/segmented.h"
#include "gui/element/element.h"
#include "layout/split_tree.h"
#include "settings/config.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::commands {
struct CommandEntry;
}

namespace zephrin::app {

// A command row's label: its title, marked " (dev)" in the developer category.
std::string settings_row_label(const commands::CommandEntry& entry);
// A click on a command row: the command's action dispatched into the window; a developer command
// closes the palette first and runs after the current update.
void run_settings_row(const commands::CommandEntry& entry, gui::Window& window, gui::App& app);
// The row of one command (its switch, when it has one), clickable when it has an action.
gui::AnyElement settings_command_row(const commands::CommandEntry& entry, gui::App& app);

// The new-pane choices in the order their segments stand.
inline constexpr settings::NewPaneKind kNewPaneSegments[] = {
    settings::NewPaneKind::Chat, settings::NewPaneKind::Terminal, settings::NewPaneKind::Browser,
    settings::NewPaneKind::File};

// The segment showing `kind`.
size_t new_pane_segment(settings::NewPaneKind kind);

// The page on `area`. A switch row dispatches its command's action into the window, whose handler
// changes the setting; the new-pane control stores its choice directly. `new_pane` keeps the
// control's highlight between frames.
gui::AnyElement render_settings_page(const layout::Rect& area, ui::Segmented& new_pane,
                                     gui::Window& window, gui::App& app);

}  // namespace zephrin::app
