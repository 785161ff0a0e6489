#pragma once

// The colours and measures an input reads from the application theme, resolved in one place.
// Fields the input names but the theme calls otherwise map here: the field border is the theme's
// input border, the caret its accent, the selection its selection background.

#include "gui/app/app.h"
#include "gui/core/color.h"

namespace zephrin::components {

struct InputColors {
    gui::Hsla foreground{gui::hsla(0.6111f, 0.0938f, 0.8745f, 1)};
    gui::Hsla background{gui::hsla(0, 0, 0.0588f, 1)};
    gui::Hsla muted_background{gui::hsla(0, 0, 0.1098f, 1)};
    gui::Hsla border{gui::hsla(0, 0, 0.1098f, 1)};
    gui::Hsla focus_border{gui::hsla(0.5861f, 0.8571f, 0.7255f, 0.4f)};
    gui::Hsla muted_foreground{gui::hsla(0, 0, 0.6196f, 1)};
    gui::Hsla guide{gui::hsla(0, 0, 0.1647f, 1)};
    gui::Hsla caret{gui::hsla(0.5861f, 0.8571f, 0.7255f, 1)};
    gui::Hsla atomic_background{gui::hsla(0.5861f, 0.8571f, 0.7255f, 0.2196f)};
    gui::Hsla atomic_foreground{gui::hsla(0.5926f, 0.3462f, 0.898f, 1)};
    gui::Hsla subtle_overlay{gui::hsla(0, 0, 1, 0.1098f)};
    gui::Hsla selection{gui::hsla(0.5949f, 0.507f, 0.2784f, 1)};
    float radius{6};
};

// The application's theme when one is installed, else the built-in palette.
InputColors input_colors(const gui::App& app);

}  // namespace zephrin::components
