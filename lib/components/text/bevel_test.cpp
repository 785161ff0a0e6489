/*
 * Checks the bevels by the primitives they leave in a window's scene, without comparing pixels.
 * Each test paints through a canvas, filters the gradient quads out of the scene and compares
 * their masks with the expected slices. The order matters, as masks are addressed by their place
 * in the paint order.
 */
#include "components/text/bevel.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/test/test_window.h"

namespace zephrin::components::text {
namespace {

class BevelTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // The primitives painted by `paint` at a 14 px rem (u = 1), with the masks they carry.
    std::vector<gui::Primitive> painted(std::function<void(gui::Window&)> paint) {
        // The window is local, so the primitives are returned by value and outlive it.
        auto window = gui::TestWindow::open(
            cx_,
            [paint](gui::Window& w, gui::App&) -> gui::AnyElement {
                // The pill takes its unit from the rem size, so this fixes u at 14 / 14 = 1.
                w.set_rem_size(14);
                return gui::div().size_full().child(
                    gui::canvas(nullptr, [paint](gui::Bounds<>, gui::Window& pw, gui::App&) {
                        paint(pw);
                    }).size_full());
            },
            {200, 100});
        window.draw();
        return window.scene().primitives();
    }
    gui::TestAppContext cx_;
};

std::vector<gui::Bounds<>> band_masks(const std::vector<gui::Primitive>& ps) {
    std::vector<gui::Bounds<>> out;
    for (const auto& p : ps) {
        const auto* q = std::get_if<gui::Quad>(&p.kind);
        // A pill's fill is a plain colour and fails the gradient test, which leaves only the
        // bands.
        if (q && std::holds_alternative<gui::LinearGradient>(q->background) && p.mask)
            out.push_back(p.mask->bounds);
    }
    return out;
}

TEST_F(BevelTest, APillHasAShadowAFillAndThreeBandsInTheirSlices) {
    gui::Bounds<> rect{{10, 10}, {80, 20}};
    auto ps = painted([&](gui::Window& w) {
        pill_bevel(6, rect, gui::Hsla{0.58f, 0.85f, 0.72f, 0.22f}, w);
    });
    const gui::Shadow* shadow = nullptr;
    for (const auto& p : ps)
        if (auto* s = std::get_if<gui::Shadow>(&p.kind))
            shadow = s;
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->offset, (gui::Point<>{0, 1}));
    EXPECT_FLOAT_EQ(shadow->blur_radius, 2);
    auto masks = band_masks(ps);
    ASSERT_EQ(masks.size(), 3u);
    // The slices come from float fractions such as 0.6 of the height, so they are compared with a
    // tolerance.
    auto near = [](gui::Bounds<> a, gui::Bounds<> b) {
        return std::abs(a.origin.x - b.origin.x) < 1e-3f &&
               std::abs(a.origin.y - b.origin.y) < 1e-3f &&
               std::abs(a.size.width - b.size.width) < 1e-3f &&
               std::abs(a.size.height - b.size.height) < 1e-3f;
    };
    // For y 10 and height 20 the sheen takes 0.6 × 20 = 12, the shade starts at 10 + 12 = 22 with
    // the remaining 8, and the edge band is 9 units high.
    EXPECT_TRUE(near(masks[0], {{10, 10}, {80, 12}}));
    EXPECT_TRUE(near(masks[1], {{10, 22}, {80, 8}}));
    EXPECT_TRUE(near(masks[2], {{10, 10}, {80, 9}}));
}

TEST_F(BevelTest, ALowPillGetsItsTopEdgeBandOverItsWholeHeight) {
    gui::Bounds<> rect{{0, 0}, {40, 8}};
    auto masks = band_masks(painted([&](gui::Window& w) {
        pill_bevel(3, rect, gui::Hsla{0, 0, 0.5f, 1}, w);
    }));
    ASSERT_EQ(masks.size(), 3u);
    // 9 / 8 would reach past the pill, so the fraction is capped at 1 and the band is 8 high.
    EXPECT_FLOAT_EQ(masks[2].size.height, 8);
}

TEST_F(BevelTest, APressedButtonDarkensItsTopQuarter) {
    gui::Bounds<> rect{{0, 0}, {60, 20}};
    auto ps = painted([&](gui::Window& w) { button_bevel_paint(6, 1, true, rect, w); });
    auto masks = band_masks(ps);
    ASSERT_EQ(masks.size(), 1u);
    // The pressed band is 5 units: 5 / 20 is the top quarter.
    EXPECT_FLOAT_EQ(masks[0].size.height, 5);
    auto raised =
        band_masks(painted([&](gui::Window& w) { button_bevel_paint(6, 1, false, rect, w); }));
    EXPECT_EQ(raised.size(), 3u);
}

}  // namespace
}  // namespace zephrin::components::text
