/*
 * Checks icon sizing and rotation in a real test window, plus two pure helpers of the spinner and
 * the skeleton. The window tests share one fixture, whose open() wraps the built element in a row
 * with a known text size and draws it before returning. Sizes are then read back from the recorded
 * element tree and angles from the painted scene.
 */
#include "components/icon.h"

#include <gtest/gtest.h>

#include "components/skeleton.h"
#include "components/spinner.h"
#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"

namespace zephrin::components {
namespace {

using namespace std::chrono_literals;

class IconTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }
    // The builder is captured by value because the window keeps using it after this call returns.
    gui::TestWindow open(std::function<gui::AnyElement(gui::Window&, gui::App&)> make) {
        auto w = gui::TestWindow::open(
            cx_,
            [make](gui::Window& w, gui::App& app) -> gui::AnyElement {
                // 13 px differs from the 14 px default, so a case can tell the text size from the
                // fallback.
                return gui::div().flex_row().text_size(gui::abs_px(13)).child(make(w, app));
            },
            {100, 100});
        // Recording has to be on before the redraw, or element_bounds() would have no tree to
        // search.
        w.window().set_record_element_tree(true);
        w.window().refresh();
        w.run_until_parked();
        return w;
    }
    gui::TestAppContext cx_;
};

TEST_F(IconTest, SizeFollowsTheTextUnlessGiven) {
    struct Case {
        const char* why;
        std::function<Icon()> make;
        float side;
    };
    // Each expected side is distinct, so a wrong precedence shows up as another case's number.
    const Case cases[] = {
        {"no size: the text size", [] { return icon_base().path(IconName::Check); }, 13},
        {"medium whatever the text",
         [] { return icon_base().path(IconName::Check).size(ComponentSize::medium()); }, 14},
        {"small", [] { return icon_base().path(IconName::Check).size(ComponentSize::small()); },
         12.25f},
        {"a style size wins over the text",
         [] {
             return icon_base().path(IconName::Check).style([](gui::LayoutStyle& s) {
                 s.size = {gui::length(gui::px(20)), gui::length(gui::px(20))};
             });
         },
         20},
        {"a size wins over the style",
         [] {
             return icon_base()
                 .path(IconName::Check)
                 .style([](gui::LayoutStyle& s) {
                     // The custom size of 1 rem must replace this 20; the expected 16 means a rem
                     // of 16 px.
                     s.size = {gui::length(gui::px(20)), gui::length(gui::px(20))};
                 })
                 .size(ComponentSize::custom_size(gui::abs_rems(1)));
         },
         16},
    };
    for (const auto& c : cases) {
        // Capturing the case by reference works because the window is destroyed at the end of each
        // iteration, before the table.
        auto window = open([&](gui::Window&, gui::App&) { return gui::AnyElement(c.make()); });
        // The lookup key is the icon's debug_name(): "icon " followed by its path.
        auto b = window.element_bounds("icon icons/check-line.svg");
        ASSERT_TRUE(b) << c.why;
        EXPECT_FLOAT_EQ(b->size.width, c.side) << c.why;
        EXPECT_FLOAT_EQ(b->size.height, c.side) << c.why;
    }
}

TEST_F(IconTest, ARotatingIconTurnsWithTheClock) {
    // Read before the window opens; the clock moves only when the test advances it, so the first
    // paint sees zero elapsed time.
    auto start = cx_.app().now();
    auto window = open([start](gui::Window&, gui::App&) {
        return gui::AnyElement(icon_base().path(IconName::Check).rotation(start, 1s));
    });
    EXPECT_TRUE(window.window().animation_frame_requested());
    auto rotation = [&] {
        for (const auto& p : window.scene().primitives())
            if (const auto* svg = std::get_if<gui::MonochromeSvg>(&p.kind))
                return svg->rotation;
        // No angle from paint() is negative, so -1 means that no SVG was painted.
        return -1.f;
    };
    EXPECT_FLOAT_EQ(rotation(), 0);
    cx_.advance_clock(250ms);
    // The angle is computed during paint, so the scene keeps the old one until a redraw.
    window.window().refresh();
    window.run_until_parked();
    // 250 ms of a 1 s period is a quarter turn, which is pi / 2 radians.
    EXPECT_NEAR(rotation(), 3.14159265f / 2, 1e-3);
}

TEST_F(IconTest, TheSpinnerTrackTakesTheArcColourUnderATransparentBackground) {
    gui::Hsla arc{0.6f, 0.5f, 0.5f, 1};
    // A transparent background leaves the arc color unchanged, while the theme's background must
    // alter it.
    EXPECT_EQ(spinner_track_color(arc, gui::transparent_black()), arc);
    gui::Hsla bg = theme::Theme::global(cx_).background;
    EXPECT_NE(spinner_track_color(arc, bg), arc);
}

TEST(SkeletonOpacity, FadesToHalfAndBackOncePerCycle) {
    // The pairs are cycle position and opacity; equal values at 0 and 1 let the cycle repeat
    // without a jump.
    const std::pair<float, float> cases[] = {
        {0, 1}, {0.25f, 0.75f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}};
    for (auto [x, opacity] : cases)
        EXPECT_NEAR(skeleton_opacity(x), opacity, 1e-6) << x;
}

}  // namespace
}  // namespace zephrin::components
