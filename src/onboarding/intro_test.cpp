#include "onboarding/intro.h"

#include <gtest/gtest.h>

#include "onboarding/intro_sky.h"

namespace zephrin::onboarding::intro {
namespace {

// Nothing is typed before 0.35 s; one character more after each pause; the pause before
// "agents" is 0.38 s and the tagline is whole at about 2.31 s.
TEST(IntroTyping, CharactersAppearOnTheirSchedule) {
    EXPECT_EQ(typed_count(0), 0u);
    EXPECT_EQ(typed_count(0.349), 0u);
    EXPECT_EQ(typed_count(0.35), 1u);
    // Mid-way through the tagline, before "agents" and during the pause before the full stop.
    EXPECT_EQ(typed_count(1.0), 10u);
    EXPECT_EQ(typed_count(1.5), 18u);
    EXPECT_EQ(typed_count(2.2), 24u);
    EXPECT_EQ(typed_count(2.4), kTaglineLength);
    EXPECT_EQ(typed_count(100), kTaglineLength);
    // The 19th character waits 0.38 s after the 18th.
    double t18 = 0;
    while (typed_count(t18) < 18)
        t18 += 0.001;
    double t19 = t18;
    while (typed_count(t19) < 19)
        t19 += 0.001;
    EXPECT_NEAR(t19 - t18, 0.38, 0.002);
    double whole = 0;
    while (typed_count(whole) < kTaglineLength)
        whole += 0.001;
    EXPECT_NEAR(whole, 2.31, 0.03);
}

// The caret shows while typing, then blinks with a 1.1 s period counted from 0.35 s.
TEST(IntroTyping, CaretBlinksOnceTheTaglineIsWhole) {
    EXPECT_TRUE(caret_visible(0));
    EXPECT_TRUE(caret_visible(1.0));
    EXPECT_TRUE(caret_visible(0.35 + 2 * 1.1 + 0.2));
    EXPECT_FALSE(caret_visible(0.35 + 2 * 1.1 + 0.7));
    EXPECT_TRUE(caret_visible(0.35 + 3 * 1.1 + 0.01));
}

TEST(IntroGallop, FramesWrapEveryCycle) {
    EXPECT_EQ(gallop_frame(0), 0);
    EXPECT_EQ(gallop_frame(0.6 / 9 * 8 + 0.001), 8);
    EXPECT_EQ(gallop_frame(0.6 + 0.001), 0);
    const auto& frames = gallop_frames();
    for (const auto& frame : frames) {
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, kGallopWidth);
        EXPECT_EQ(frame->height, kGallopHeight);
    }
    // A white silhouette: every drawn pixel is white, and the legs move between frames.
    size_t drawn = 0;
    for (size_t i = 0; i < frames[0]->bgra.size(); i += 4)
        if (frames[0]->bgra[i + 3]) {
            ++drawn;
            EXPECT_EQ(frames[0]->bgra[i], 255);
        }
    EXPECT_GT(drawn, 500u);
    EXPECT_NE(frames[0]->bgra, frames[4]->bgra);
}

// A whole number of device pixels per art pixel: 3 px at a 16 px rem and scale 2, 2 px at the
// card's scale 0.675 (rem 10.8 px).
TEST(IntroGallop, ArtPixelsStayWholeDevicePixels) {
    EXPECT_FLOAT_EQ(horse_art_pixel(16, 2), 3);
    EXPECT_FLOAT_EQ(horse_art_pixel(10.8f, 2), 2);
    EXPECT_FLOAT_EQ(horse_art_pixel(16, 1), 3);
    EXPECT_FLOAT_EQ(horse_art_pixel(1, 1), 1);
}

// The top row has base 0.06 and no lower clouds: without upper clouds its cells are level 0 or
// 1; the dither never lifts a cell above white or below the darkest blue.
TEST(IntroSky, LevelsStayInThePalette) {
    auto levels = sky_levels(260, 160, 0);
    ASSERT_EQ(levels.size(), 260u * 160u);
    for (uint8_t level : levels)
        EXPECT_LT(level, kSkyLevels);
    int high = 0;
    for (size_t k = 0; k < 260; ++k)
        high += levels[k] > 2;
    EXPECT_EQ(high, 0) << "the top row is the darkest part of the sky";
    // Lower down the clouds reach white.
    bool white = false;
    for (size_t i = 100 * 260; i < levels.size(); ++i)
        white |= levels[i] == 6;
    EXPECT_TRUE(white);
    // The sky drifts: another frame gives another grid.
    EXPECT_NE(sky_levels(260, 160, 12), levels);
}

TEST(IntroSky, PixelsAreTheCellsScaledUp) {
    std::vector<uint8_t> levels = {0, 6, 3, 1};
    auto pixels = sky_pixels(levels, 2, 2, 4, 4);
    ASSERT_EQ(pixels.size(), 4u * 4u * 4u);
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 4 + x) * 4];
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    EXPECT_EQ(at(0, 0), 0x2C5896u);
    EXPECT_EQ(at(1, 1), 0x2C5896u);
    EXPECT_EQ(at(2, 0), 0xFFFFFFu);
    EXPECT_EQ(at(0, 3), 0x78A7DAu);
    EXPECT_EQ(at(3, 3), 0x3B6DB2u);
}

}  // namespace
}  // namespace zephrin::onboarding::intro
