#pragma once

// Colours as the application states them: hue, saturation, lightness and alpha, each 0..1.
// Rgba (straight alpha, 0..1) is what renderers consume.

#include <cstdint>
#include <ostream>

namespace gui {

struct Rgba {
    float r{}, g{}, b{}, a{};
    friend bool operator==(const Rgba&, const Rgba&) = default;
    // 0xRRGGBBAA
    uint32_t to_u32() const;
};

struct Hsla {
    float h{}, s{}, l{}, a{};
    friend bool operator==(const Hsla&, const Hsla&) = default;

    Rgba to_rgba() const;
    static Hsla from_rgba(Rgba c);

    Hsla opacity(float factor) const { return {h, s, l, a * factor}; }
    bool is_transparent() const { return a <= 0.f; }
    // Porter-Duff "over": `top` painted on this colour.
    Hsla blend(Hsla top) const;
};

inline constexpr Hsla hsla(float h, float s, float l, float a) {
    return {h, s, l, a};
}
// 0xRRGGBB, opaque.
Hsla rgb(uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(uint32_t hex);

inline constexpr Hsla transparent_black() {
    return {0, 0, 0, 0};
}
inline constexpr Hsla black() {
    return {0, 0, 0, 1};
}
inline constexpr Hsla white() {
    return {0, 0, 1, 1};
}

std::ostream& operator<<(std::ostream& os, const Hsla& c);

}  // namespace gui
