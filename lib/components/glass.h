#pragma once

// The theme's frosted-glass material as an element: a backdrop blur with the tint and the four
// layers on top, filling its positioned parent with the given corner radius.

#include "components/theme/theme.h"
#include "gui/element/div.h"

namespace zephrin::components {

gui::Div glass_surface(float radius, const theme::Glass& glass);

// The surface behind a popover's contents, filling its positioned parent: the window behind
// blurred, the popover background, a faint top-to-bottom sheen, a 1 px border and a lighter top
// edge. It paints only and takes no input.
gui::Div popover_surface(float radius, const theme::Theme& theme);

}  // namespace zephrin::components
