/*
 * Turns noise into a small grid of palette levels, stretches that grid into BGRA bytes and paints
 * the result as one rounded image. The paint function runs the two steps in that order, and only
 * when the state passed in by the caller no longer matches the frame or device size. The grid
 * depends on nothing but its dimensions and the frame number, so the same inputs give the same
 * sky.
 */
#include "onboarding/intro_sky.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/panic.h"
#include "gui/window/window.h"

namespace zephrin::onboarding::intro {
namespace {

constexpr std::array<std::array<uint8_t, 8>, 8> kDither = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

constexpr std::array<uint32_t, kSkyLevels> kPalette = {0x2C5896, 0x3B6DB2, 0x5288C6, 0x78A7DA,
                                                       0xA9CAEC, 0xDCEAF8, 0xFFFFFF};

// Eases 0 to 1 with zero slope at both ends, which hides creases where noise cells meet. Callers
// pass values already within 0 to 1.
float smooth(float v) {
    return v * v * (3 - 2 * v);
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Casting to unsigned lets negative coordinates and overflowing products wrap in a defined way.
// Dividing by 2^32 brings the hash into 0 to 1.
float cell_hash(int32_t ix, int32_t iy) {
    uint32_t x = static_cast<uint32_t>(ix) * 374761393u + static_cast<uint32_t>(iy) * 668265263u;
    return static_cast<float>(static_cast<double>(mix_hash(x)) / 4294967296.0);
}

}  // namespace

uint32_t mix_hash(uint32_t x) {
    x ^= x >> 13;
    x *= 1274126177u;
    x ^= x >> 16;
    return x;
}

// Blends the hashes of the four surrounding lattice corners. At a whole-number point both weights
// are 0 and the result is exactly corner a, so neighbouring cells join without a seam.
float value_noise(float x, float y) {
    float fx = std::floor(x), fy = std::floor(y);
    auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    float sx = smooth(x - fx), sy = smooth(y - fy);
    float a = cell_hash(ix, iy), b = cell_hash(ix + 1, iy), c = cell_hash(ix, iy + 1),
          d = cell_hash(ix + 1, iy + 1);
    return a + sx * (b - a) + sy * (c - a) + sx * sy * (a - b - c + d);
}

std::vector<uint8_t> sky_levels(uint32_t cols, uint32_t rows, uint32_t frame) {
    std::vector<uint8_t> levels(static_cast<size_t>(cols) * rows);
    const float grid_height = 4.0f * static_cast<float>(rows);
    const float drift = static_cast<float>(frame) / 12.0f * 0.025f;
    for (uint32_t r = 0; r < rows; ++r) {
        float y = 4.0f * static_cast<float>(r);
        float ny = y / 120.0f + 7.3f;
        float q = y / grid_height;
        // Weight of the lower clouds by height: 0 down to the middle, 1 at q = 0.85, then easing
        // back towards 0.7 at the bottom edge. With 160 rows, row 80 gives 0 and row 136 gives 1.
        float band =
            smooth(clamp01((q - 0.5f) / 0.35f)) * (1 - 0.3f * smooth(clamp01((q - 0.9f) / 0.1f)));
        float base = 0.06f + 0.42f * std::pow(q, 1.4f);
        for (uint32_t k = 0; k < cols; ++k) {
            float nx = 4.0f * static_cast<float>(k) / 300.0f + drift;
            float f = 0, scale = 1, weight = 0.5f;
            for (int octave = 0; octave < 4; ++octave) {
                f += weight * value_noise(scale * nx, scale * ny);
                scale *= 2.03f;
                weight *= 0.5f;
            }
            // The four octave weights add up to 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375, so this
            // restores the 0 to 1 range that the cloud thresholds below expect.
            f /= 0.9375f;
            float upper = 0.25f * smooth(clamp01((f - 0.62f) / 0.18f)) * (1 - band);
            float lower = 0.75f * smooth(clamp01((f - 0.45f) / 0.33f)) * band;
            float v = clamp01(upper + base + lower);
            float dither = (static_cast<float>(kDither[r % 8][k % 8]) + 0.5f) / 64.0f;
            // The cast truncates, so the dither decides which cells round up. At v = 0.06 the sum
            // is 0.36 plus the dither: matrix entries up to 40 give level 0, and 41 or more give
            // level 1. The cap at 6 keeps v = 1 inside the palette.
            levels[static_cast<size_t>(r) * cols + k] =
                static_cast<uint8_t>(std::min(dither + 6 * v, 6.0f));
        }
    }
    return levels;
}

std::vector<uint8_t> sky_pixels(const std::vector<uint8_t>& levels, uint32_t cols, uint32_t rows,
                                uint32_t width, uint32_t height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    const size_t stride = static_cast<size_t>(width) * 4;
    uint32_t last_row = UINT32_MAX;
    for (uint32_t y = 0; y < height; ++y) {
        // Widened to 64 bits so that the product cannot overflow before the division.
        uint32_t source_row = static_cast<uint32_t>(static_cast<uint64_t>(y) * rows / height);
        uint8_t* line = out.data() + y * stride;
        // Rows from the same source row are copied from the line above. The UINT32_MAX start value
        // keeps the first line from matching, as it has no line above it.
        if (source_row == last_row) {
            std::copy(line - stride, line, line);
            continue;
        }
        last_row = source_row;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t source_col = static_cast<uint32_t>(static_cast<uint64_t>(x) * cols / width);
            uint32_t rgb = kPalette[levels[static_cast<size_t>(source_row) * cols + source_col]];
            uint8_t* px = line + static_cast<size_t>(x) * 4;
            px[0] = rgb & 0xFF;
            px[1] = (rgb >> 8) & 0xFF;
            px[2] = (rgb >> 16) & 0xFF;
            px[3] = 0xFF;
        }
    }
    ZCHECK(out.size() == static_cast<size_t>(width) * height * 4, "sky image of the wrong size");
    return out;
}

void intro_sky_pixels(Sky& sky, uint32_t cols, uint32_t rows, uint32_t frame, float radius,
                      gui::Bounds<> bounds, gui::Window& window) {
    float scale = window.native().scale_factor();
    auto device = [&](float v) {
        return static_cast<uint32_t>(std::max(1.0f, std::round(v * scale)));
    };
    uint32_t width = device(bounds.size.width), height = device(bounds.size.height);
    // cols, rows and radius are not compared: a new grid size alone keeps the old image, while the
    // radius is applied afresh at every paint.
    if (!sky.present || sky.frame != frame || sky.width != width || sky.height != height) {
        auto levels = sky_levels(cols, rows, frame);
        sky.image = gui::ImageData::from_bgra(static_cast<int>(width), static_cast<int>(height),
                                              sky_pixels(levels, cols, rows, width, height));
        sky.present = true;
        sky.frame = frame;
        sky.width = width;
        sky.height = height;
        ++sky.generated;
    }
    gui::ImagePrimitive image;
    image.bounds = bounds;
    image.corner_radii = gui::Corners<>::all(radius / 16.0f * window.rem_size());
    image.image = sky.image;
    window.scene().paint_image(std::move(image));
}

}  // namespace zephrin::onboarding::intro
