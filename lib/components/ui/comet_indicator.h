#pragma once

// The comet as a small busy indicator: its bright head and fading tail of 12 segments run round
// a circle inside a square, one lap a second. It paints anew on every display frame without its
// view rendering again, and runs for as long as it is drawn.
//
//   ui::comet_indicator(gui::ElementId("chat-busy", 0), gui::rems(1.25f),
//   gui::rgb(role::muted_text))

#include <optional>
#include <vector>

#include "components/theme/roles.h"
#include "components/ui/outline_effects.h"
#include "gui/core/color.h"
#include "gui/core/length.h"
#include "gui/element/element.h"
#include "gui/element/element_id.h"

namespace zephrin::ui {

// The 12 segments of the indicator's comet inside `bounds` at `elapsed` since it first showed:
// the head starts at the top centre and runs clockwise; the tail trails three quarters of the
// circle behind it. Nothing for a square too small to hold a stroke.
std::vector<OutlineStroke> comet_indicator_strokes(gui::Bounds<> bounds, gui::Hsla color,
                                                   gui::Duration elapsed);

// The indicator, `size` square; `id` keeps its start across renders.
gui::AnyElement comet_indicator(gui::ElementId id, gui::DefiniteLength size, gui::Hsla color);

}  // namespace zephrin::ui
