#include "gui/scene/scene.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

Quad quad_at(float x) {
    return Quad{{{x, 0}, {10, 10}}, {}, rgb(0xff0000), {}, transparent_black()};
}

float x_of(const Primitive& p) {
    return std::get<Quad>(p.kind).bounds.origin.x;
}

// Later pushes paint on top of earlier ones within a layer; a higher layer priority paints above
// everything of a lower one, whatever the push order.
TEST(Scene, OrdersByLayerPriorityThenPushOrder) {
    Scene scene;
    scene.paint_quad(quad_at(1));
    scene.push_layer(2);
    scene.paint_quad(quad_at(2));
    scene.pop_layer();
    scene.paint_quad(quad_at(3));
    scene.push_layer(1);
    scene.paint_quad(quad_at(4));
    scene.push_layer(2);
    scene.paint_quad(quad_at(5));
    scene.pop_layer();
    scene.pop_layer();
    scene.finish();
    std::vector<float> order;
    for (const auto& p : scene.primitives())
        order.push_back(x_of(p));
    EXPECT_EQ(order, (std::vector<float>{1, 3, 4, 2, 5}));
    EXPECT_EQ(scene.primitives()[3].priority, 2);
}

// Masks nest by intersection and pop back to the enclosing one; fully clipped primitives are
// dropped.
TEST(Scene, ContentMasksIntersectAndDropInvisible) {
    Scene scene;
    scene.push_content_mask({{0, 0}, {100, 100}});
    scene.push_content_mask({{50, 50}, {100, 100}});
    scene.paint_quad(quad_at(1));
    scene.pop_content_mask();
    scene.paint_quad(quad_at(2));
    scene.push_content_mask({{200, 200}, {10, 10}});
    scene.paint_quad(quad_at(3));
    scene.pop_content_mask();
    scene.pop_content_mask();
    scene.paint_quad(quad_at(4));
    ASSERT_EQ(scene.size(), 3u);
    EXPECT_EQ(scene.primitives()[0].mask, (ContentMask{{{50, 50}, {50, 50}}}));
    EXPECT_EQ(scene.primitives()[1].mask, (ContentMask{{{0, 0}, {100, 100}}}));
    EXPECT_EQ(scene.primitives()[2].mask, std::nullopt);
}

// Scenes compare as data, so two paints of the same tree are equal and any change shows.
TEST(Scene, ComparesAsData) {
    auto svg = SvgData::from_bytes("<svg/>");
    auto build = [&](Hsla underline_color) {
        Scene s;
        s.paint_shadow(
            Shadow{{{0, 0}, {10, 10}}, Corners<>::all(2), {0, 1}, 4, -1, rgba(0x00000080)});
        s.paint_quad(Quad{{{0, 0}, {10, 10}},
                          Corners<>::all(2),
                          LinearGradient{90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}},
                          Edges<>::all(1),
                          rgb(0x00ff00)});
        s.paint_glyphs(GlyphRun{3, 13, {{7, {1, 2}}, {8, {9, 2}}}, black(), 0, std::nullopt});
        s.paint_underline(Underline{{0, 12}, 10, 1, underline_color, true});
        s.paint_svg(MonochromeSvg{{{0, 0}, {16, 16}}, white(), svg});
        s.finish();
        return s;
    };
    EXPECT_EQ(build(rgb(0xff0000)), build(rgb(0xff0000)));
    EXPECT_NE(build(rgb(0xff0000)), build(rgb(0x00ff00)));
}

// Images and SVGs compare by their process-unique id, never by bytes.
TEST(Scene, ResourcesHaveUniqueIds) {
    auto a = ImageData::from_bgra(1, 1, {0, 0, 0, 255});
    auto b = ImageData::from_bgra(1, 1, {0, 0, 0, 255});
    EXPECT_NE(a->id, b->id);
    EXPECT_NE((ImagePrimitive{{}, {}, false, a}), (ImagePrimitive{{}, {}, false, b}));
    EXPECT_EQ((ImagePrimitive{{}, {}, false, a}), (ImagePrimitive{{}, {}, false, a}));
}

}  // namespace
}  // namespace gui
