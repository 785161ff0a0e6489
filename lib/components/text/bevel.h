#pragma once

// Bevels: a slight relief on a flat rounded rectangle, a soft shadow below it and faint light and
// dark gradient bands over it. Pills of rich text and of the text input are painted with
// `pill_bevel`; buttons paint their raised and pressed looks with `button_bevel_paint`. All paint
// straight into the window during the paint phase. The unit u is the rem size ÷ 14 (one pixel at
// a 14 px rem).

#include "gui/core/color.h"
#include "gui/core/geometry.h"

namespace gui {
class Window;
}

namespace zephrin::components::text {

// One band: the rectangle clipped to the slice from a to b of its height (fractions from the
// top), filled with a gradient from `color` at stop c to transparent black at stop d.
void bevel_band(gui::Bounds<> rect, gui::Window& window, float radius, gui::Hsla color, float a,
                float b, float c, float d);
// A pill background: shadow, fill in `color`, then the raised bands.
void pill_bevel(float radius, gui::Bounds<> rect, gui::Hsla color, gui::Window& window);
// The bands of a raised or pressed button (its background is the button's own).
void button_bevel_paint(float radius, float unit, bool pressed, gui::Bounds<> rect,
                        gui::Window& window);

}  // namespace zephrin::components::text
