#pragma once

// Settings as the application global: installing it at launch, and the update rule and flag toggle
// run through the UI framework's global lease, so observers of the global re-read what they show
// once the change is made.

#include <functional>

#include "gui/app/app.h"
#include "settings/settings.h"

namespace zephrin::settings {

// Installs (or replaces) the Settings global.
void install_settings(gui::App& app, Settings settings);

// The current record. The global exists for the whole run after launch.
const Config& current_config(const gui::App& app);
// The current record, or the defaults where no global is installed (a view drawn on its own).
const Config& config_or_defaults(const gui::App& app);

// The update rule on the global: returns true when the record changed.
bool update_settings(gui::App& app, const std::function<void(Config&)>& change);

// Flips one flag of the global's record through the update rule. Main thread.
bool toggle_setting(gui::App& app, Settings::FlagSelector flag);

}  // namespace zephrin::settings
