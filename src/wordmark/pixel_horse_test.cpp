#include "wordmark/pixel_horse.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace zephrin::wordmark {
namespace {

TEST(PixelHorse, EveryArtPixelCoversWholeDevicePixels) {
    struct Case {
        float scale, size, rem;
        int k;
    };
    const Case cases[] = {
        {2, 32, 16, 1},                                   // 32 x 25.5 logical pixels
        {2, 64, 16, 2}, {1, 32, 16, 1},                   // never below one
        {1, 16, 16, 1}, {1, 128, 16, 2}, {2, 64, 20, 3},  // a larger rem (zoom) scales with it
    };
    for (const auto& c : cases)
        EXPECT_EQ(horse_pixel_scale(c.scale, c.size, c.rem), c.k) << c.scale << " " << c.size;
}

TEST(PixelHorse, TintKeepsTheArtsShadingAroundItsLightness) {
    // White keeps shading only where the art is darker than its mid tone; every brighter pixel
    // becomes the same white. Transparent pixels stay transparent; a tint is made once.
    auto white = tinted_horse(0xFFFFFF);
    ASSERT_EQ(white->width, kHorseWidth);
    ASSERT_EQ(white->height, kHorseHeight);
    EXPECT_EQ(tinted_horse(0xFFFFFF), white);
    size_t opaque = 0, pure_white = 0, transparent = 0;
    std::set<std::tuple<int, int, int>> shades;
    for (size_t i = 0; i < white->bgra.size(); i += 4) {
        if (white->bgra[i + 3] == 0) {
            ++transparent;
            continue;
        }
        ++opaque;
        int b = white->bgra[i], g = white->bgra[i + 1], r = white->bgra[i + 2];
        EXPECT_TRUE(r == g && g == b) << "white has no hue";
        if (r == 255)
            ++pure_white;
        shades.insert({r, g, b});
    }
    EXPECT_GT(transparent, 0u);
    EXPECT_GT(pure_white, opaque / 2) << "the body and its highlights meet in one white";
    EXPECT_GE(shades.size(), 3u) << "the darker shading stays";

    // The accent lays the art's mid tone at its own colour.
    auto blue = tinted_horse(kDefaultAccent);
    std::set<uint32_t> colours;
    for (size_t i = 0; i < blue->bgra.size(); i += 4)
        if (blue->bgra[i + 3])
            colours.insert(uint32_t(blue->bgra[i + 2]) << 16 | uint32_t(blue->bgra[i + 1]) << 8 |
                           blue->bgra[i]);
    EXPECT_TRUE(colours.contains(kDefaultAccent) || colours.contains(kDefaultAccent + 1) ||
                colours.contains(kDefaultAccent - 1));
}

}  // namespace
}  // namespace zephrin::wordmark
