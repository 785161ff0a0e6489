#pragma once

// Pieces the sidebar's parts share: tinted glyphs, the handles through which controls emit events
// and change the sidebar's own state, and the chrome's fixed colours.

#include <functional>
#include <memory>
#include <string_view>

#include "gui/element/div.h"
#include "gui/element/element.h"
#include "onboarding/tour_callout.h"
#include "tab_strip/events.h"

namespace zephrin::tab_strip {

struct TabStripState;

using Emit = std::shared_ptr<std::function<void(TabStripEvent)>>;
using Update = std::shared_ptr<std::function<void(std::function<void(TabStripState&)>)>>;

// The icon at `path`, `size_px` at a 16 px rem, in `color`.
gui::AnyElement glyph(std::string_view path, float size_px, uint32_t color, float opacity = 1);

// The tour's steps the sidebar shows: the first waits for a new workspace, the fourth for a new
// tab.
inline constexpr uint8_t kTourNewWorkspaceStep = 0;
inline constexpr uint8_t kTourNewTabStep = 3;

// `control`, carrying the tour's callout of `step` on `side` while the tour is at that step.
gui::Div with_tour_callout(gui::Div control, uint8_t tour_step, uint8_t step,
                           onboarding::TourSide side, gui::Window& window);

// The darkened colour of a selected rail item: each channel × 110 / 255.
uint32_t darkened(uint32_t color);

}  // namespace zephrin::tab_strip
