/*
 * Draws a stroke that travels around a card's outline inside a cached view, then moves a fake
 * clock and fires display frames by hand. The stroke's position must follow the elapsed time while
 * the view's render count stays at one.
 */
#include "gui/element/animated_canvas.h"

#include <gtest/gtest.h>

#include "gui/element/cached_view.h"
#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/scene/path.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using AnimatedCanvasTest = testing::WindowFixture;

constexpr Pixels kSpeed = 100;  // px per second along the outline

// A card whose outline carries a 30 px stroke around it.
struct Outline {
    // Counts renders so that the test can tell a repaint of the kept tree from a new render.
    int renders{0};
    AnyElement render(Window&, Context<Outline>&) {
        ++renders;
        return div().w(px(120)).h(px(60)).child(
            animated_canvas("outline", [](Bounds<> b, Duration elapsed, Window& w, App&) {
                // The outline is rebuilt from the bounds at each paint, and the distance along it
                // comes from the elapsed time alone, so skipped frames cannot make the stroke
                // drift.
                PathMeasure outline(rounded_rect_path(b, 8));
                Pixels head = std::chrono::duration<float>(elapsed).count() * kSpeed;
                if (auto part = outline.segment(head, head + 30))
                    w.scene().paint_path({*part, PathStroke{rgb(0x3366ff), 2}});
            }).size_full());
    }
};

TEST_F(AnimatedCanvasTest, RebuildsItsStrokeEveryDisplayFrameWithoutRenderingItsView) {
    auto outline = cx.new_entity<Outline>(Outline{});
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div().size_full().child(cached_view(outline));
    });
    // The path's first point is the tail of the 30 px stroke. It starts at (8, 0), where the top
    // edge leaves the rounded corner.
    auto stroke_start = [&]() -> std::optional<Point<>> {
        for (const auto& p : w.scene().primitives()) {
            if (const auto* path = std::get_if<PathPrimitive>(&p.kind))
                return path->path.commands().front().points[0];
        }
        return std::nullopt;
    };
    auto renders = [&] { return cx.app().read(outline).renders; };
    ASSERT_TRUE(stroke_start());
    EXPECT_EQ(*stroke_start(), (Point<>{8, 0}));
    EXPECT_TRUE(w.window().animation_frame_requested());
    EXPECT_FALSE(w.window().is_dirty()) << "frames come from the display, not a busy loop";

    // 0.5 s at 100 px per second is 50 px, so x = 8 + 50 = 58, still on the straight top edge,
    // which ends at 112.
    cx.advance_clock(std::chrono::milliseconds(500));
    w.native().on_frame();
    EXPECT_NEAR(stroke_start()->x, 58, 1e-3);
    EXPECT_NEAR(stroke_start()->y, 0, 1e-3);

    // Once around the outline, the stroke is back where it was.
    Pixels lap = PathMeasure(rounded_rect_path({{0, 0}, {120, 60}}, 8)).length();
    // The lap time is converted from float seconds to clock ticks, so the position is compared
    // more loosely after it than before.
    cx.advance_clock(
        std::chrono::duration_cast<Duration>(std::chrono::duration<float>(lap / kSpeed)));
    w.native().on_frame();
    EXPECT_NEAR(stroke_start()->x, 58, 0.01);
    EXPECT_NEAR(stroke_start()->y, 0, 0.01);
    EXPECT_EQ(renders(), 1) << "the view rendered once; only the paint ran per frame";
    EXPECT_TRUE(w.window().animation_frame_requested());
}

}  // namespace
}  // namespace gui
