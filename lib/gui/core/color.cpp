/*
 * Converts colours between the HSL form and RGB bytes, and composites one over another. Blending
 * goes through RGB, because mixing hues directly would pass through unrelated colours. Lightness
 * and saturation become two channel levels, p and q, from which each channel is read at its own
 * hue offset.
 */
#include "gui/core/color.h"

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

// Wraps t by one turn at most, enough for a hue in 0..1 shifted by a third. Pure red has p = 0, q
// = 1: red reads t = 1/3 and gets 1, green reads t = 0 and gets 0.
float hue_to_channel(float p, float q, float t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.f / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.f / 2)
        return q;
    if (t < 2.f / 3)
        return p + (q - p) * (2.f / 3 - t) * 6;
    return p;
}

uint8_t to_byte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

}  // namespace

uint32_t Rgba::to_u32() const {
    return (uint32_t{to_byte(r)} << 24) | (uint32_t{to_byte(g)} << 16) |
           (uint32_t{to_byte(b)} << 8) | to_byte(a);
}

Rgba Hsla::to_rgba() const {
    float hue = h - std::floor(h);
    if (s == 0)
        return {l, l, l, a};
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return {hue_to_channel(p, q, hue + 1.f / 3), hue_to_channel(p, q, hue),
            hue_to_channel(p, q, hue - 1.f / 3), a};
}

Hsla Hsla::blend(Hsla top) const {
    if (top.a >= 1)
        return top;
    if (top.a <= 0)
        return *this;
    Rgba b = to_rgba(), t = top.to_rgba();
    float a = t.a + b.a * (1 - t.a);
    if (a <= 0)
        return transparent_black();
    // Dividing by the resulting alpha returns to straight alpha. Half-opaque black over opaque
    // white gives (0 * 0.5 + 1 * 1 * 0.5) / 1 = 0.5.
    auto mix = [&](float tc, float bc) { return (tc * t.a + bc * b.a * (1 - t.a)) / a; };
    return from_rgba({mix(t.r, b.r), mix(t.g, b.g), mix(t.b, b.b), a});
}

std::ostream& operator<<(std::ostream& os, const Hsla& c) {
    return os << "hsla(" << c.h << ", " << c.s << ", " << c.l << ", " << c.a << ")";
}

}  // namespace gui
