/*
 * Reaches the one Settings object through the app's globals; both changing functions go through
 * update_global and pass on whether the record changed.
 */
#include "settings/settings_global.h"

namespace zephrin::settings {

void install_settings(gui::App& app, Settings settings) {
    app.set_global<Settings>(std::move(settings));
}

const Config& current_config(const gui::App& app) {
    return app.global<Settings>().config();
}

const Config& config_or_defaults(const gui::App& app) {
    // Built once and kept for the run, so the returned reference stays valid. It holds the plain
    // member defaults and does not ask the machine for a harness.
    static const Config defaults;
    const auto* settings = app.try_global<Settings>();
    return settings ? settings->config() : defaults;
}

bool update_settings(gui::App& app, const std::function<void(Config&)>& change) {
    return app.update_global<Settings>(
        [&](Settings& settings, gui::App&) { return settings.update(change); });
}

bool toggle_setting(gui::App& app, Settings::FlagSelector flag) {
    return app.update_global<Settings>(
        [&](Settings& settings, gui::App&) { return settings.toggle(flag); });
}

}  // namespace zephrin::settings
