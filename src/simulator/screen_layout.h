#pragma once

// Fitting the device image into a pane: the bare display or the framed device, turned by the
// orientation, scaled to fit, centred, snapped to whole device pixels, with the screen rectangle
// placed inside it. The view paints from the result and maps pointer positions through it.

#include <cstdint>
#include <optional>

namespace zephrin::simulator {

struct Vec2 {
    float x{0};
    float y{0};
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect2 {
    Vec2 origin;
    Vec2 size;
};

// The framed device image: its unturned size and the screen as fractions of it.
struct ArtworkGeometry {
    Vec2 size;
    Rect2 screen_rect;
};

struct ScreenLayout {
    bool valid{false};
    Vec2 display_origin;
    Vec2 display_size;
    Vec2 device_origin;
    Vec2 device_size;
    uint32_t quarter_turns{0};
};

// `frame`: the display image's size in pixels, when a frame is present. `orientation`'s low two
// bits are clockwise quarter turns.
ScreenLayout fit_simulator_screen(std::optional<Vec2> frame,
                                  const std::optional<ArtworkGeometry>& artwork,
                                  uint32_t orientation, Rect2 bounds, float scale_factor);

}  // namespace zephrin::simulator
