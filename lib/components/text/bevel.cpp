/*
 * Paints relief as gradient quads over a rounded rectangle, each seen through a mask that shows
 * one horizontal slice. A pill adds its shadow and fill first; a button paints bands only.
 */
#include "components/text/bevel.h"

#include <algorithm>

#include "components/theme/roles.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

// At height 20 and unit 1 the sheen covers 0 to 12, the shade 12 to 20 and the edge sheen the top
// 9. The shade's stops run backwards, so it is strongest at the bottom. Below 9 units of height k
// is capped at 1.
void raised_bands(gui::Bounds<> rect, float radius, float unit, gui::Window& window) {
    float h = rect.size.height;
    bevel_band(rect, window, radius, role::bevel_sheen, 0, 0.6f, 0, 0.6f);
    bevel_band(rect, window, radius, role::bevel_shade, 0.6f, 1, 1, 0.6f);
    float k = std::min(9 * unit / h, 1.f);
    bevel_band(rect, window, radius, role::bevel_edge_sheen, 0, k, 0, k);
}

}  // namespace

void bevel_band(gui::Bounds<> rect, gui::Window& window, float radius, gui::Hsla color, float a,
                float b, float c, float d) {
    float h = rect.size.height;
    // Only the mask is cut to the slice. The quad keeps the whole rectangle, so its corners stay
    // those of the pill and the stops remain fractions of the full height.
    window.push_content_mask(
        {{rect.origin.x, rect.origin.y + a * h}, {rect.size.width, (b - a) * h}});
    gui::Quad quad;
    quad.bounds = rect;
    quad.corner_radii = gui::Corners<>::all(radius);
    quad.background = gui::LinearGradient{180, {color, c}, {gui::transparent_black(), d}};
    window.scene().paint_quad(quad);
    window.pop_content_mask();
}

void pill_bevel(float radius, gui::Bounds<> rect, gui::Hsla color, gui::Window& window) {
    // Written as a negation so that a NaN height is refused too; the bands divide by the height.
    if (!(rect.size.height > 0))
        return;
    float u = window.rem_size() / 14;
    gui::Shadow shadow;
    shadow.bounds = rect;
    shadow.corner_radii = gui::Corners<>::all(radius);
    shadow.color = role::bevel_shadow;
    shadow.offset = {0, u};
    shadow.blur_radius = 2 * u;
    shadow.spread_radius = 0;
    window.scene().paint_shadow(shadow);
    gui::Quad fill;
    fill.bounds = rect;
    fill.corner_radii = gui::Corners<>::all(radius);
    fill.background = color;
    window.scene().paint_quad(fill);
    raised_bands(rect, radius, u, window);
}

void button_bevel_paint(float radius, float unit, bool pressed, gui::Bounds<> rect,
                        gui::Window& window) {
    float h = rect.size.height;
    if (!(h > 0))
        return;
    if (!pressed) {
        raised_bands(rect, radius, unit, window);
        return;
    }
    float k = std::min(5 * unit / h, 1.f);
    bevel_band(rect, window, radius, role::pressed_bevel_shade, 0, k, 0, k);
}

}  // namespace zephrin::components::text
