/*
 * Checks the colour conversions against known values and the transition helpers against fixed time
 * points, so no test waits for real time. The transparency flag lives as long as its thread and is
 * shared by the tests that run on it, so a test that depends on the flag sets it first, and the
 * one that turns it on turns it off again.
 */
#include "components/theme/colors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zephrin::components::theme {
namespace {

using namespace std::chrono_literals;

struct HexCase {
    const char* why;
    uint32_t hex;
    gui::Hsla expected;
};

TEST(HslaFromRgbHex, ConvertsByTheHslRule) {
    // For magenta (g - b) / d is -1, which wraps to 5 and gives the hue 5 / 6. For orange the
    // green byte 0x80 is 128, so the hue is 128 / 255 / 6.
    const HexCase cases[] = {
        {"black has no saturation at lightness 0", 0x000000, {0, 0, 0, 1}},
        {"white has no saturation at lightness 1", 0xffffff, {0, 0, 1, 1}},
        {"red and blue tie for magenta and red wins", 0xff00ff, {5.f / 6.f, 1, 0.5f, 1}},
        {"orange: red leads, green above blue", 0xff8000, {128.f / 255.f / 6.f, 1, 0.5f, 1}},
        {"pure green", 0x00ff00, {1.f / 3.f, 1, 0.5f, 1}},
        {"pure blue", 0x0000ff, {2.f / 3.f, 1, 0.5f, 1}},
        {"higher bits are ignored", 0xff000000, {0, 0, 0, 1}},
    };
    set_transparent_background_active(false);
    for (const auto& c : cases) {
        gui::Hsla got = hsla_from_rgb_hex(c.hex);
        EXPECT_NEAR(got.h, c.expected.h, 1e-6) << c.why;
        EXPECT_NEAR(got.s, c.expected.s, 1e-6) << c.why;
        EXPECT_NEAR(got.l, c.expected.l, 1e-6) << c.why;
        // Compared exactly, because the alpha is written as 1 and not calculated.
        EXPECT_EQ(got.a, 1.f) << c.why;
    }
}

TEST(HslaFromRgbHex, IsTransparentWhileTheTransparentBackgroundIsOn) {
    set_transparent_background_active(true);
    EXPECT_EQ(hsla_from_rgb_hex(0x7db7f5), gui::transparent_black());
    EXPECT_EQ(hsla_from_rgb_hex_opaque(0x000000), (gui::Hsla{0, 0, 0, 1}));
    // Left on, the flag would make later conversions on this thread transparent.
    set_transparent_background_active(false);
}

TEST(OklabRelight, SetsLightnessAndScalesChroma) {
    struct Case {
        const char* why;
        uint32_t hex;
        float lightness, chroma;
        uint32_t expected;
    };
    // With a chroma of 0 the three cone values all equal the lightness, so 1 brings each channel
    // to 255 and 0 brings each to 0.
    const Case cases[] = {
        {"lightness 1 without chroma is white", 0x7db7f5, 1.f, 0.f, 0xffffff},
        {"lightness 0 is black", 0x7db7f5, 0.f, 0.f, 0x000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oklab_relight(c.hex, c.lightness, c.chroma), c.expected) << c.why;
    }
}

TEST(OklabRelight, ChromaScaleZeroGivesAGrey) {
    uint32_t grey = oklab_relight(0xff0000, 0.5f, 0.f);
    // The shift binds tighter than &, so each side is one channel: red against green here, green
    // against blue below.
    EXPECT_EQ(grey >> 16 & 0xff, grey >> 8 & 0xff);
    EXPECT_EQ(grey >> 8 & 0xff, grey & 0xff);
}

TEST(OklabRelight, ClampsOutOfGamutChannelsInsteadOfWrapping) {
    // A strongly saturated colour made very light leaves the gamut: channels stop at 255.
    uint32_t light = oklab_relight(0x0000ff, 0.98f, 2.f);
    // Red is the topmost channel, so a red above 255 would show up in bits 24 and higher.
    EXPECT_EQ(light >> 24, 0u) << "no channel carries into the bits above it";
    EXPECT_GE(light & 0xff, 0xf0u);
}

TEST(Transition, ProgressEasesOutAndMirrorsWhenClosing) {
    gui::TimePoint start{std::chrono::seconds(10)};
    struct Case {
        const char* why;
        gui::Duration elapsed;
        bool open;
        float expected;
    };
    // At 150 ms half the time is left, and 0.5^5 = 0.03125 is what the curve still lacks. The 400
    // ms case runs past the end and must stay at 0.
    const Case cases[] = {
        {"opening starts at 0", 0ms, true, 0.f},
        {"closing starts at 1", 0ms, false, 1.f},
        {"opening ends at 1", 300ms, true, 1.f},
        {"closing ends at 0", 400ms, false, 0.f},
        {"half the time is the quint curve", 150ms, true, 1.f - 0.03125f},
        {"a future start shows the start", -50ms, true, 0.f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(transition_progress(c.open, start, start + c.elapsed), c.expected, 1e-5)
            << c.why;
}

TEST(Transition, RunsForThreeTenthsOfASecond) {
    gui::TimePoint start{std::chrono::seconds(10)};
    EXPECT_TRUE(transition_running(start, start));
    EXPECT_TRUE(transition_running(start, start + 299ms));
    // The end is exclusive: at exactly 300 ms the transition has stopped.
    EXPECT_FALSE(transition_running(start, start + 300ms));
    EXPECT_TRUE(transition_running(start + 1s, start)) << "a future start is running";
}

TEST(Transition, ReversalContinuesFromTheCurrentValue) {
    gui::TimePoint start{std::chrono::seconds(10)};
    // Opening shows 0 at its first moment, which for closing is the end, so the new start lies a
    // full duration back.
    EXPECT_EQ(transition_reversed_start(start, start), start - 300ms)
        << "a transition that just started reverses as already complete";
    EXPECT_EQ(transition_reversed_start(start, start + 1s), start + 1s)
        << "a finished transition reverses from the beginning";
    EXPECT_EQ(transition_reversed_start(start + 1s, start), start - 300ms)
        << "a future start reverses as complete";
    // After 100 ms, 1 - (2/3)^5 gives about 0.868. Closing reaches that value after about 8.4 ms,
    // so the reversed start lies that far before now.
    gui::TimePoint now = start + 100ms;
    float before = transition_progress(true, start, now);
    float after = transition_progress(false, transition_reversed_start(start, now), now);
    // The tolerance covers float rounding and the cut to whole clock ticks.
    EXPECT_NEAR(before, after, 1e-4);
}

}  // namespace
}  // namespace zephrin::components::theme
