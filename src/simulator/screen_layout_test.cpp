/*
 * Checks fitted rectangles against values worked out by hand, first for a bare display and then
 * for artwork with a screen inside it. Bounds and content are mostly chosen so that scales and
 * margins come out as round numbers. The last test covers rejected input, an empty pane and pixel
 * snapping.
 */
#include "simulator/screen_layout.h"

#include <gtest/gtest.h>

namespace zephrin::simulator {
namespace {

void expect_near(Vec2 got, Vec2 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3);
    EXPECT_NEAR(got.y, want.y, 1e-3);
}

TEST(ScreenLayout, BareDisplayFillsMatchingBounds) {
    auto l = fit_simulator_screen(Vec2{1170, 2532}, std::nullopt, 0, {{0, 0}, {585, 1266}}, 2);
    ASSERT_TRUE(l.valid);
    expect_near(l.device_origin, {0, 0});
    expect_near(l.device_size, {585, 1266});
    expect_near(l.display_origin, {0, 0});
    expect_near(l.display_size, {585, 1266});
}

TEST(ScreenLayout, CentredWithEqualMargins) {
    // The scales are 400/100 = 4 and 200/200 = 1; the smaller wins, which leaves 300 spare across,
    // 150 on each side of the image.
    auto l = fit_simulator_screen(Vec2{100, 200}, std::nullopt, 0, {{10, 0}, {400, 200}}, 1);
    ASSERT_TRUE(l.valid);
    expect_near(l.device_size, {100, 200});
    expect_near(l.device_origin, {10 + 150, 0});
}

// A quarter turn swaps the content before fitting; the bare screen is the whole frame.
TEST(ScreenLayout, RotatedBareDisplay) {
    // 100 by 200 turns into 200 by 100, and a scale of 2 then fills the bounds exactly.
    auto l = fit_simulator_screen(Vec2{100, 200}, std::nullopt, 1, {{0, 0}, {400, 200}}, 1);
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.quarter_turns, 1u);
    expect_near(l.device_size, {400, 200});
    expect_near(l.display_origin, l.device_origin);
    expect_near(l.display_size, l.device_size);
}

// The artwork's screen fractions turn with the device.
TEST(ScreenLayout, ArtworkScreenTurns) {
    ArtworkGeometry art{{100, 100}, {{0.1f, 0.2f}, {0.5f, 0.6f}}};
    struct Case {
        uint32_t orientation;
        Vec2 origin, size;
    };
    // The bounds equal the artwork's 100 by 100, so the fractions read as hundredths. Orientation
    // 7 keeps only its low two bits and so matches 3.
    const Case cases[] = {
        {0, {10, 20}, {50, 60}}, {1, {20, 10}, {60, 50}}, {2, {40, 20}, {50, 60}},
        {3, {20, 40}, {60, 50}}, {7, {20, 40}, {60, 50}},
    };
    for (const auto& c : cases) {
        // The 1 by 1 frame only has to be present; with artwork, the size comes from the artwork.
        auto l = fit_simulator_screen(Vec2{1, 1}, art, c.orientation, {{0, 0}, {100, 100}}, 1);
        ASSERT_TRUE(l.valid);
        expect_near(l.display_origin, c.origin);
        expect_near(l.display_size, c.size);
    }
}

TEST(ScreenLayout, InvalidInputsAndSnapping) {
    EXPECT_FALSE(
        fit_simulator_screen(std::nullopt, std::nullopt, 0, {{0, 0}, {100, 100}}, 1).valid);
    EXPECT_FALSE(fit_simulator_screen(Vec2{0, 10}, std::nullopt, 0, {{0, 0}, {100, 100}}, 1).valid);
    EXPECT_FALSE(fit_simulator_screen(Vec2{10, 10}, std::nullopt, 0, {{0, 0}, {0, 100}}, 1).valid);
    auto flat = fit_simulator_screen(Vec2{10, 10}, std::nullopt, 0, {{0, 0}, {100, 0}}, 1);
    EXPECT_TRUE(flat.valid);
    expect_near(flat.device_size, {0, 0});
    // Origin 10.3 snaps down to 10.0 and width 100.2 up to 100.5 at scale factor 2.
    auto snapped = fit_simulator_screen(Vec2{100.2f, 50.1f}, std::nullopt, 0,
                                        {{10.3f, 0}, {100.2f, 50.1f}}, 2);
    EXPECT_NEAR(snapped.device_origin.x, 10.0f, 1e-4);
    EXPECT_NEAR(snapped.device_size.x, 100.5f, 1e-4);
}

}  // namespace
}  // namespace zephrin::simulator
