#pragma once

// The theme as a launch leaves it, for every test that draws widgets (header-only): the library's
// widget tests and the application's UI tests install it alike, so neither drifts from what a
// user sees.

#include "components/actions.h"
#include "components/theme/colors.h"
#include "components/theme/theme.h"
#include "gui/app/app.h"

namespace zephrin::testing {

// Installs the theme with the launch's settings (theme::apply_launch_defaults, an opaque
// background, the palette applied) and the component key bindings,
// once per app: an app that already has a theme keeps it.
inline void install_launch_theme(gui::App& app) {
    namespace theme = components::theme;
    if (app.has_global<theme::Theme>())
        return;
    theme::set_transparent_background_active(false);
    theme::Theme::install(app);
    theme::apply_launch_defaults(theme::Theme::global_mut(app));
    theme::Theme::apply_palette(app);
    components::install_key_bindings(app);
}

}  // namespace zephrin::testing
