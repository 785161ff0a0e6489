#include "gui/core/color.h"

#include <gtest/gtest.h>

#include "gui/core/geometry.h"

namespace gui {
namespace {

TEST(Color, HexRoundTripsThroughHsla) {
    for (uint32_t hex : {0x000000ffu, 0xffffffffu, 0xff000080u, 0x12345678u, 0x3b82f6ffu}) {
        EXPECT_EQ(rgba(hex).to_rgba().to_u32(), hex) << std::hex << hex;
    }
    EXPECT_EQ(rgb(0x00ff00).to_rgba().to_u32(), 0x00ff00ffu);
}

// The palette states colours from hex at compile time; a view converted them at run time. Both
// must give the same floats, or a colour named in the palette would no longer equal the one a
// view drew.
TEST(Color, HexConvertsAlikeAtCompileTimeAndAtRunTime) {
    static constexpr uint32_t kHexes[] = {0x9E9E9E, 0x7DB7F5, 0x17221D, 0xEDEDED, 0x0E0E0E,
                                          0xE57F84, 0xFFB224, 0x000000, 0xFFFFFF};
    static constexpr Hsla kAtCompileTime[] = {rgb(kHexes[0]), rgb(kHexes[1]), rgb(kHexes[2]),
                                              rgb(kHexes[3]), rgb(kHexes[4]), rgb(kHexes[5]),
                                              rgb(kHexes[6]), rgb(kHexes[7]), rgb(kHexes[8])};
    for (size_t i = 0; i < std::size(kHexes); ++i) {
        // Read through a volatile so the compiler cannot fold the run-time call as well.
        volatile uint32_t hex = kHexes[i];
        EXPECT_EQ(kAtCompileTime[i], rgb(hex)) << std::hex << kHexes[i];
        EXPECT_EQ(rgba((kHexes[i] << 8) | 0x80), rgba((hex << 8) | 0x80)) << std::hex << kHexes[i];
    }
}

TEST(Color, BlendIsSourceOver) {
    Hsla base = white();
    EXPECT_EQ(base.blend(black()), black());
    EXPECT_EQ(base.blend(transparent_black()), base);
    Rgba half = base.blend(black().opacity(0.5f)).to_rgba();
    EXPECT_NEAR(half.r, 0.5f, 1e-3);
    EXPECT_NEAR(half.a, 1.f, 1e-6);
}

TEST(Geometry, BoundsArithmetic) {
    Bounds<> a{{0, 0}, {10, 10}}, b{{5, 5}, {10, 10}};
    EXPECT_TRUE(a.intersects(b));
    EXPECT_EQ(a.intersect(b), (Bounds<>{{5, 5}, {5, 5}}));
    EXPECT_TRUE(a.contains({0, 0}));
    EXPECT_FALSE(a.contains({10, 5}));
    EXPECT_EQ(a.inset(Edges<>::all(2)), (Bounds<>{{2, 2}, {6, 6}}));
    EXPECT_FALSE((Bounds<>{{0, 0}, {1, 1}}).intersects({{1, 0}, {1, 1}}));
}

}  // namespace
}  // namespace gui
