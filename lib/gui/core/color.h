#pragma once

// Colours as the application states them: hue, saturation, lightness and alpha, each 0..1.
// Rgba (straight alpha, 0..1) is what renderers consume.

#include <algorithm>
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
    // Defined here so the palette can state a colour from its hex value at compile time.
    static constexpr Hsla from_rgba(Rgba c);

    constexpr Hsla opacity(float factor) const { return {h, s, l, a * factor}; }
    bool is_transparent() const { return a <= 0.f; }
    // Porter-Duff "over": `top` painted on this colour.
    Hsla blend(Hsla top) const;
};

inline constexpr Hsla hsla(float h, float s, float l, float a) {
    return {h, s, l, a};
}
constexpr Hsla Hsla::from_rgba(Rgba c) {
    float max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
    float l = (max + min) / 2;
    if (max == min)
        return {0, 0, l, c.a};
    float d = max - min;
    float s = l > 0.5f ? d / (2 - max - min) : d / (max + min);
    float h;
    if (max == c.r) {
        h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    } else if (max == c.g) {
        h = (c.b - c.r) / d + 2;
    } else {
        h = (c.r - c.g) / d + 4;
    }
    return {h / 6, s, l, c.a};
}

// 0xRRGGBBAA.
constexpr Hsla rgba(uint32_t hex) {
    return Hsla::from_rgba({((hex >> 24) & 0xff) / 255.f, ((hex >> 16) & 0xff) / 255.f,
                            ((hex >> 8) & 0xff) / 255.f, (hex & 0xff) / 255.f});
}
// 0xRRGGBB, opaque.
constexpr Hsla rgb(uint32_t hex) {
    return rgba((hex << 8) | 0xff);
}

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
