#pragma once

// What the main window's parts read of the settings, the defaults standing in while no settings
// are installed.

#include <utility>

#include "pane_group/pane_content.h"

namespace gui {
class App;
}

namespace zephrin::app {

// The content a new pane gets and the font size a new terminal starts with, as set.
std::pair<pane_group::NewPaneKind, float> new_pane_choice(const gui::App& app);
// Whether the tabs are listed in the sidebar (the `vertical_tabs` setting).
bool vertical_tabs_shown(const gui::App& app);
// Whether a file opened from a list opens in a preview tab (the `enable_preview_tabs` setting).
bool preview_tabs_enabled(const gui::App& app);

}  // namespace zephrin::app
