#pragma once

// The settings page: the command table's switches grouped by category, and the choice of what a
// new tab or tile starts with, drawn in the content area while no tab is shown.

#include <optional>
#include <string>
#include <vector>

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
// The row of one command (its switch in state `on`, when it has one), clickable when it has an
// action.
gui::AnyElement settings_command_row(const commands::CommandEntry& entry, std::optional<bool> on);

// The new-pane choices in the order their segments stand.
inline constexpr settings::NewPaneKind kNewPaneSegments[] = {
    settings::NewPaneKind::Chat, settings::NewPaneKind::Terminal, settings::NewPaneKind::Browser,
    settings::NewPaneKind::File};

// The segment showing `kind`.
size_t new_pane_segment(settings::NewPaneKind kind);

// What the page shows, read from the settings and the command table before it is drawn.
struct SettingsPageFacts {
    // A row: the command table's entry `command`, with its switch's state when it is a switch.
    struct Row {
        size_t command{0};
        std::optional<bool> on;
    };
    struct Group {
        std::string category;
        std::vector<Row> rows;
    };
    std::vector<Group> groups;
    // The new-pane control's segment.
    size_t new_pane{0};
    // The window shows through: the page draws no background of its own.
    bool transparent{false};
};

SettingsPageFacts settings_page_facts(const gui::App& app);

// The page on `area`, drawn from `facts`. A switch row dispatches its command's action into the
// window, whose handler changes the setting; the new-pane control stores its choice directly.
// `new_pane` keeps the control's highlight between frames.
gui::AnyElement render_settings_page(const layout::Rect& area, const SettingsPageFacts& facts,
                                     ui::Segmented& new_pane, gui::Window& window, gui::App& app);

}  // namespace zephrin::app
