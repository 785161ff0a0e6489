#pragma once

// The intro's pixel-art sky: a blue gradient lightening towards the horizon with two layers of
// value-noise clouds drifting left, reduced to seven colours by an 8 × 8 ordered dither and drawn
// as hard 4 px cells. The grid is computed at its design size and only scaled up to the device
// pixels, and the image is made again only when the sky's frame (12 a second) or the device size
// changes.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/core/geometry.h"
#include "gui/scene/primitives.h"

namespace gui {
class Window;
}

namespace zephrin::onboarding::intro {

inline constexpr int kSkyLevels = 7;

// The 32-bit integer hash the intro's noise, typing and streaks share.
uint32_t mix_hash(uint32_t x);
// Value noise at (x, y), 0 to 1.
float value_noise(float x, float y);

// The palette level (0 darkest to 6 white) of every cell of a `cols` × `rows` grid at sky frame
// `frame`, row by row.
std::vector<uint8_t> sky_levels(uint32_t cols, uint32_t rows, uint32_t frame);

// The grid scaled to `width` × `height` device pixels by nearest neighbour, as BGRA bytes.
std::vector<uint8_t> sky_pixels(const std::vector<uint8_t>& levels, uint32_t cols, uint32_t rows,
                                uint32_t width, uint32_t height);

// The cached image of the sky, kept in the intro's element state.
struct Sky {
    bool present{false};
    uint32_t frame{0};
    uint32_t width{0};
    uint32_t height{0};
    std::shared_ptr<const gui::ImageData> image;
    // How many images were made (a repaint within the same sky frame makes none).
    uint64_t generated{0};
};

// Paints the sky into `bounds`, with corners of `radius` design px, making its image first when
// the frame or the device size changed.
void intro_sky_pixels(Sky& sky, uint32_t cols, uint32_t rows, uint32_t frame, float radius,
                      gui::Bounds<> bounds, gui::Window& window);

}  // namespace zephrin::onboarding::intro
