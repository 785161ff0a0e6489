/*
 * Pins down the numbers of the sky picture: how its alpha is scaled, how it is fitted to a
 * viewport, how a tint fills its pixels and how many tinted images stay cached.
 */
#include "chat/start_sky.h"

#include <gtest/gtest.h>

namespace zephrin::chat {
namespace {

TEST(StartSkyTest, MotifAlphaIsScaledTo16Percent) {
    // 255 * 0.16 is 40.8, so the expected 40 asks for truncation, not rounding.
    EXPECT_EQ(sky_pixel_alpha(255), 40);
    EXPECT_EQ(sky_pixel_alpha(100), 16);
    EXPECT_EQ(sky_pixel_alpha(0), 0);
}

TEST(StartSkyTest, ThePictureIsOnlyEnlargedAndAnchoredBottomLeft) {
    struct Case {
        gui::Size<> viewport;
        gui::Bounds<> expected;
    };
    // The scale is the largest of 1, width / 1920 and height / 1080. At 3840 x 1000 it is 2, and
    // the top edge is 1000 - 2160 = -1160.
    const Case cases[] = {
        {{1280, 720}, {{0, -360}, {1920, 1080}}},
        {{3840, 1000}, {{0, -1160}, {3840, 2160}}},
        {{1920, 2160}, {{0, 0}, {3840, 2160}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sky_bounds(c.viewport), c.expected);
}

TEST(StartSkyTest, TheTintColoursEveryPixelAndTheMotifKeepsItsAlpha) {
    auto image = sky_image(0x332211);
    ASSERT_EQ(image->width, kSkyWidth);
    ASSERT_EQ(image->height, kSkyHeight);
    const auto& alpha = sky_alpha();
    bool some_visible = false;
    for (size_t i = 0; i < alpha.size(); i += 997) {
        EXPECT_EQ(image->bgra[i * 4 + 0], 0x33);
        EXPECT_EQ(image->bgra[i * 4 + 1], 0x22);
        EXPECT_EQ(image->bgra[i * 4 + 2], 0x11);
        EXPECT_EQ(image->bgra[i * 4 + 3], sky_pixel_alpha(alpha[i]));
        some_visible |= alpha[i] > 0;
    }
    EXPECT_TRUE(some_visible);
}

TEST(StartSkyTest, TheCacheKeepsOnlyTheNewestTints) {
    auto first = sky_image(1);
    EXPECT_EQ(sky_image(1), first);
    // Twice the limit in other tints pushes tint 1 out, so asking for it again must build a new
    // image.
    for (uint32_t tint = 2; tint < 2 + 2 * kSkyCacheLimit; ++tint)
        sky_image(tint);
    EXPECT_EQ(sky_cache_size(), kSkyCacheLimit);
    EXPECT_NE(sky_image(1), first);
}

}  // namespace
}  // namespace zephrin::chat
