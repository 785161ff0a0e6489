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
