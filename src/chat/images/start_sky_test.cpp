#include "chat/images/start_sky.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zephrin::chat {
namespace {

TEST(StartSkyTest, MotifAlphaIsScaledTo16Percent) {
    EXPECT_EQ(sky_pixel_alpha(255), 40);
    EXPECT_EQ(sky_pixel_alpha(100), 16);
    EXPECT_EQ(sky_pixel_alpha(0), 0);
}

TEST(StartSkyTest, ThePictureIsOnlyEnlargedAndAnchoredBottomLeft) {
    struct Case {
        gui::Size<> viewport;
        gui::Bounds<> expected;
    };
    const Case cases[] = {
        {{1280, 720}, {{0, -360}, {1920, 1080}}},
        {{3840, 1000}, {{0, -1160}, {3840, 2160}}},
        {{1920, 2160}, {{0, 0}, {3840, 2160}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sky_bounds(c.viewport), c.expected);
}

// The picture is made premultiplied (as the renderer draws it): each channel is the tint's
// scaled by the pixel's alpha, rounded.
TEST(StartSkyTest, TheTintColoursEveryPixelAndTheMotifKeepsItsAlpha) {
    auto image = sky_image(0x3322F1);
    ASSERT_EQ(image->width, kSkyMotifWidth);
    ASSERT_EQ(image->height, kSkyMotifHeight);
    EXPECT_TRUE(image->premultiplied);
    const auto& alpha = sky_alpha();
    bool some_visible = false;
    for (size_t i = 0; i < alpha.size(); i += 997) {
        const int a = sky_pixel_alpha(alpha[i]);
        EXPECT_EQ(image->bgra[i * 4 + 0], (0x33 * a + 127) / 255);
        EXPECT_EQ(image->bgra[i * 4 + 1], (0x22 * a + 127) / 255);
        EXPECT_EQ(image->bgra[i * 4 + 2], (0xF1 * a + 127) / 255);
        EXPECT_EQ(image->bgra[i * 4 + 3], a);
        some_visible |= a > 0;
    }
    EXPECT_TRUE(some_visible);
}

TEST(StartSkyTest, TheCacheKeepsOnlyTheNewestTints) {
    auto first = sky_image(1);
    EXPECT_EQ(sky_image(1), first);
    // Every picture is still drawn somewhere.
    std::vector<std::shared_ptr<const gui::ImageData>> drawn;
    for (uint32_t tint = 2; tint < 2 + 2 * kSkyCacheLimit; ++tint)
        drawn.push_back(sky_image(tint));
    EXPECT_EQ(sky_cache_size(), kSkyCacheLimit);
    EXPECT_NE(sky_image(1), first);
}

// Once no start view draws a tint, its picture is let go; when one shows again the picture is
// made anew, pixel for pixel the same.
TEST(StartSkyTest, APictureNobodyDrawsIsLetGoAndMadeTheSameAgain) {
    auto shown = sky_image(0x5A9E21);
    const std::weak_ptr<const gui::ImageData> held = shown;
    const std::vector<uint8_t> pixels = shown->bgra;
    const std::size_t before = sky_cache_size();
    shown.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(sky_cache_size(), before - 1);
    auto again = sky_image(0x5A9E21);
    EXPECT_EQ(again->width, kSkyMotifWidth);
    EXPECT_EQ(again->height, kSkyMotifHeight);
    EXPECT_TRUE(again->premultiplied);
    EXPECT_EQ(again->bgra, pixels);
}

}  // namespace
}  // namespace zephrin::chat
