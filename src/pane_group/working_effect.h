#pragma once

// What a pane shows while its agent works, as the "Working effect" setting chooses: the comet,
// a bright head with a fading tail running round the pane's frame once every 6 s; or the grid, a
// lattice of faint points across the pane over which a diagonal wave of light passes every
// 2.4 s. Both are painted every display frame from a canvas over the pane, without the pane
// group rendering again.

#include <cstdint>
#include <vector>

#include "gui/core/color.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "settings/config.h"

namespace zephrin::pane_group {

// One lit point of the grid: where it is drawn and how strongly (0..1 of the effect's alpha).
struct GridPoint {
    gui::Bounds<> bounds;
    float strength{0};
};

// The lit points of the grid over `bounds` at `elapsed` seconds since the pane began working;
// points the wave is not passing are left out. `rem` is the window's rem size.
std::vector<GridPoint> working_grid(gui::Bounds<> bounds, float rem, float elapsed);

// The layer over a working pane drawing `effect` in `color` (0xRRGGBB).
gui::AnyElement working_effect_layer(uint32_t pane, settings::WorkingEffect effect, uint32_t color);

}  // namespace zephrin::pane_group
