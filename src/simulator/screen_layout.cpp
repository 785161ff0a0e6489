/*
 * Places the device image in a pane by turning its content size, scaling it evenly, centring and
 * snapping it, then laying the screen rectangle inside the snapped result. An early return hands
 * back a layout with `valid` still false.
 */
#include "simulator/screen_layout.h"

#include <algorithm>
#include <cmath>

namespace zephrin::simulator {

ScreenLayout fit_simulator_screen(std::optional<Vec2> frame,
                                  const std::optional<ArtworkGeometry>& artwork,
                                  uint32_t orientation, Rect2 bounds, float scale_factor) {
    ScreenLayout out;
    if (!frame)
        return out;
    Vec2 content = artwork ? artwork->size : *frame;
    Rect2 screen = artwork ? artwork->screen_rect : Rect2{{0, 0}, {1, 1}};
    if (orientation & 1)
        std::swap(content.x, content.y);
    // A bounds height of zero is let through: the scale becomes 0 and the layout is valid but
    // empty.
    if (content.x <= 0 || content.y <= 0 || bounds.size.x <= 0)
        return out;
    const float scale = std::min(bounds.size.x / content.x, bounds.size.y / content.y);
    const Vec2 fitted{content.x * scale, content.y * scale};
    const Vec2 origin{bounds.origin.x + (bounds.size.x - fitted.x) * 0.5f,
                      bounds.origin.y + (bounds.size.y - fitted.y) * 0.5f};
    const float s = scale_factor;
    out.device_origin = {std::floor(origin.x * s) / s, std::floor(origin.y * s) / s};
    out.device_size = {std::ceil(fitted.x * s) / s, std::ceil(fitted.y * s) / s};
    const uint32_t q = orientation & 3;
    const float ox = screen.origin.x, oy = screen.origin.y, sw = screen.size.x, sh = screen.size.y;
    Vec2 at, size;
    // Turns a rectangle of fractions within the unit square. One clockwise turn takes (x, y) to (1
    // - y, x), so the new left comes from the old bottom: origin (0.1, 0.2) with size (0.5, 0.6)
    // becomes origin (0.2, 0.1) with size (0.6, 0.5).
    switch (q) {
        case 0:
            at = {ox, oy};
            size = {sw, sh};
            break;
        case 1:
            at = {1 - oy - sh, ox};
            size = {sh, sw};
            break;
        case 2:
            at = {1 - ox - sw, 1 - oy - sh};
            size = {sw, sh};
            break;
        default:
            at = {oy, 1 - ox - sw};
            size = {sh, sw};
    }
    out.display_origin = {out.device_origin.x + out.device_size.x * at.x,
                          out.device_origin.y + out.device_size.y * at.y};
    out.display_size = {out.device_size.x * size.x, out.device_size.y * size.y};
    out.valid = true;
    out.quarter_turns = q;
    return out;
}

}  // namespace zephrin::simulator
