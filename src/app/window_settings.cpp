/*
 * Reads single choices from the settings global, each with its own answer while none is installed.
 */
#include "app/window_settings.h"

#include "settings/settings_global.h"

namespace zephrin::app {

std::pair<pane_group::NewPaneKind, float> new_pane_choice(const gui::App& app) {
    if (const auto* s = app.try_global<settings::Settings>())
        return {s->config().new_pane, s->config().terminal_font_size};
    settings::Config defaults;
    return {defaults.new_pane, defaults.terminal_font_size};
}

bool vertical_tabs_shown(const gui::App& app) {
    // Without settings this answers false whatever Config's default is, where the preview check
    // below answers true.
    return app.has_global<settings::Settings>() && settings::current_config(app).vertical_tabs;
}

bool preview_tabs_enabled(const gui::App& app) {
    return !app.has_global<settings::Settings>() ||
           settings::current_config(app).enable_preview_tabs;
}

}  // namespace zephrin::app
