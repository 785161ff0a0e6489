#pragma once

// The dividers between columns and rows that the user drags to resize them. The hit area is at
// least 7 px thick across the divider so a 1 px line is easy to grab, while the line drawn stays
// 2 px; it shows the accent while the pointer is over any divider's hit area or the divider is
// being dragged. The caller adds the press that starts a drag, and while the drag lasts it shows
// `active_resize_handle` over its whole area, so the pointer keeps its resize cursor, nothing
// below reacts, and native views step aside.

#include <string>

#include "gui/core/geometry.h"
#include "gui/element/div.h"
#include "gui/element/element_id.h"

namespace zephrin::ui {

// The hit area of a divider at `bounds` (window coordinates, px): thickened to 7 px across a
// `vertical` divider (one between two columns) or a horizontal one, centred on it.
gui::Bounds<> resize_hit_area(gui::Bounds<> bounds, bool vertical);

gui::Div resize_handle(gui::ElementId id, gui::Bounds<> bounds, bool vertical, bool active);

// The overlay of a divider being dragged: covers its positioned parent (insets 0).
gui::Div active_resize_handle(gui::Bounds<> bounds, bool vertical);

}  // namespace zephrin::ui
