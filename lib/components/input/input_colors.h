#pragma once

// The colours and measures an input reads from the application theme, resolved in one place.
// Fields the input names but the theme calls otherwise map here: the field border is the theme's
// input border, the caret its accent, the selection its selection background.

#include "components/theme/roles.h"
#include "gui/app/app.h"
#include "gui/core/color.h"

namespace zephrin::components {

struct InputColors {
    gui::Hsla foreground{role::field_text};
    gui::Hsla background{role::field_background};
    gui::Hsla muted_background{role::field_well};
    gui::Hsla border{role::field_well};
    gui::Hsla focus_border{role::focus_border};
    gui::Hsla muted_foreground{role::muted_text_hsla};
    gui::Hsla guide{role::field_guide};
    gui::Hsla caret{role::accent_hsla};
    gui::Hsla atomic_background{role::accent_subtle_fill};
    gui::Hsla atomic_foreground{role::accent_light_text};
    gui::Hsla subtle_overlay{role::subtle_overlay};
    gui::Hsla selection{role::field_selection};
    float radius{6};
};

// The application's theme when one is installed, else the built-in palette.
InputColors input_colors(const gui::App& app);

}  // namespace zephrin::components
