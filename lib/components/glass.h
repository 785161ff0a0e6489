#pragma once

// The theme's frosted-glass material as an element: a backdrop blur with the tint and the four
// layers on top, filling its positioned parent with the given corner radius.

#include "components/theme/theme.h"
#include "gui/element/div.h"

namespace zephrin::components {

gui::Div glass_surface(float radius, const theme::Glass& glass);

}  // namespace zephrin::components
