#pragma once

// The grid sweep over a working pane ("pane-grid"): an animation whose every run carries the
// working grid's wave once across the pane, from its top-left corner to its bottom-right one,
// while the whole painting fades out with the run, so that each pass begins bright and ends
// unseen before the next starts.

#include <cstdint>
#include <vector>

#include "gui/core/geometry.h"
#include "gui/element/div.h"
#include "gui/element/element.h"
#include "pane_group/working_effect.h"

namespace zephrin::pane_group {

// One run of the sweep.
inline constexpr float kGridSweepSeconds = 2.4f;

// The lit points of the sweep over `bounds` at progress `t` (0..1 of a run), their strength
// already faded by 1 - t; nothing at the end of a run.
std::vector<GridPoint> grid_sweep_points(gui::Bounds<> bounds, float rem, float t);

// The animation step of "pane-grid": `d` gains a canvas painting the sweep at progress `t` in
// `color` (0xRRGGBB).
gui::Div grid_sweep(gui::Div d, float t, uint32_t color);

// The working layer of pane `pane` ("pane-working") holding its repeating "pane-grid".
gui::AnyElement grid_sweep_element(uint32_t pane, uint32_t color);

}  // namespace zephrin::pane_group
