/*
 * Checks when a cached view renders again and how animations progress, with a fake clock and
 * display frames fired by hand. Render counters in the test views tell a new render from a repaint
 * of the kept tree, and the width of a painted quad shows an animation's progress. The two meet in
 * the test of an animation inside a kept tree, and the easing curves are then checked by
 * themselves.
 */
#include "gui/element/cached_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/element/animation.h"
#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using CachedViewTest = testing::WindowFixture;

// The count shows whether the tree was built again, and the colour gives a new render something
// visible to change.
struct Panel {
    int renders{0};
    Hsla color{rgb(0x112233)};
    AnyElement render(Window&, Context<Panel>&) {
        ++renders;
        return div().w(px(40)).h(px(40)).bg(color);
    }
};

TEST_F(CachedViewTest, RendersAgainOnlyWhenNotifiedOrForced) {
    auto panel = cx.new_entity<Panel>(Panel{});
    // Read by reference each time the outer view renders, so a later change takes effect at the
    // next refresh.
    bool force = false;
    int outer_renders = 0;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        ++outer_renders;
        return div().size_full().child(cached_view(panel).force_repaint(force));
    });
    auto renders = [&] { return cx.app().read(panel).renders; };
    EXPECT_EQ(renders(), 1);

    // The window redraws for other reasons: the panel's kept tree is painted again.
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(renders(), 1);
    EXPECT_EQ(outer_renders, 2);
    EXPECT_EQ(w.element_bounds("div")->size, (Size<>{400, 300}));
    EXPECT_TRUE(w.element_tree().find("cached-view") != std::string::npos);
    // The outer div has no background, so one quad means that the kept tree was painted exactly
    // once in this frame.
    size_t quads = 0;
    for (const auto& p : w.scene().primitives())
        quads += std::holds_alternative<Quad>(p.kind);
    EXPECT_EQ(quads, 1u);

    // Notifying the panel redraws the window and renders the panel.
    cx.app().update(panel, [](Panel& p, Context<Panel>& c) {
        // The colour must reach the screen through a new render, because the kept tree still holds
        // the old one.
        p.color = rgb(0x445566);
        c.notify();
    });
    w.run_until_parked();
    EXPECT_EQ(renders(), 2);
    EXPECT_EQ(std::get<Quad>(w.scene().primitives().back().kind).background,
              Background(rgb(0x445566)));

    // Nothing is notified from here on: the two refreshes alone take the count from 2 to 4.
    force = true;
    w.window().refresh();
    w.run_until_parked();
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(renders(), 4);
}

using AnimationTest = testing::WindowFixture;

TEST_F(AnimationTest, StepsFromTheEasedProgressAndRequestsFramesWhileRunning) {
    bool repeat = false;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        Animation a(std::chrono::milliseconds(200));
        if (repeat)
            a = std::move(a).repeating();
        // The start time is stored under the id, so changing from "grow" to "spin" starts a new
        // clock instead of continuing the finished one. The width is 100 times the progress, so it
        // reads as a percentage.
        return div().size_full().child(
            with_animation(repeat ? "spin" : "grow", div().h(px(10)).bg(black()), std::move(a),
                           [](Div d, float t) { return std::move(d).w(px(100 * t)); }));
    });
    auto width = [&] {
        for (const auto& p : w.scene().primitives()) {
            if (const auto* q = std::get_if<Quad>(&p.kind))
                return q->bounds.size.width;
        }
        // -1 means that no quad was painted, which keeps that case apart from the valid width of 0
        // at the start.
        return -1.f;
    };
    EXPECT_FLOAT_EQ(width(), 0);
    EXPECT_TRUE(w.window().animation_frame_requested());
    EXPECT_FALSE(w.window().is_dirty())
        << "animation frames come from the display, not a busy loop";

    cx.advance_clock(std::chrono::milliseconds(50));
    w.native().on_frame();
    // 50 of 200 ms is 0.25, so the width is 25. The next step reaches 250 ms, where the progress
    // is held at 1.
    EXPECT_FLOAT_EQ(width(), 25);
    cx.advance_clock(std::chrono::milliseconds(200));
    w.native().on_frame();
    EXPECT_FLOAT_EQ(width(), 100);
    EXPECT_FALSE(w.window().animation_frame_requested())
        << "a finished animation asks for no frames";

    // Repeating: the progress wraps around, and frames keep coming.
    repeat = true;
    w.window().refresh();
    // The frame has to be drawn before the clock moves, because the new animation takes its start
    // time from its first layout.
    w.run_until_parked();
    cx.advance_clock(std::chrono::milliseconds(250));
    w.native().on_frame();
    // 250 / 200 = 1.25, and dropping the whole part leaves 0.25.
    EXPECT_FLOAT_EQ(width(), 25);
    EXPECT_TRUE(w.window().animation_frame_requested());
}

// An animation in a cached view's kept tree moves on: the view renders again while it runs (its
// step shapes the tree once per build), and the tree is kept again once it has ended.
struct Growing {
    int renders{0};
    AnyElement render(Window&, Context<Growing>&) {
        ++renders;
        return div().size_full().child(with_animation(
            "grow", div().h(px(10)).bg(black()), Animation(std::chrono::milliseconds(200)),
            [](Div d, float t) { return std::move(d).w(px(100 * t)); }));
    }
};

TEST_F(AnimationTest, AnAnimationInAKeptTreeMovesOnAndTheTreeIsKeptOnceItEnds) {
    auto growing = cx.new_entity<Growing>(Growing{});
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div().size_full().child(cached_view(growing));
    });
    auto width = [&] {
        for (const auto& p : w.scene().primitives()) {
            if (const auto* q = std::get_if<Quad>(&p.kind))
                return q->bounds.size.width;
        }
        return -1.f;
    };
    EXPECT_FLOAT_EQ(width(), 0);
    cx.advance_clock(std::chrono::milliseconds(100));
    // The first layout asked for a rebuild, which marked the view dirty, so this frame builds a
    // new tree. The start time survives under the id "grow", giving 100 / 200 = 0.5.
    w.native().on_frame();
    EXPECT_FLOAT_EQ(width(), 50) << "halfway, not the first frame's look";
    cx.advance_clock(std::chrono::milliseconds(150));
    w.native().on_frame();
    EXPECT_FLOAT_EQ(width(), 100);
    // Taken after the frame that ended the animation. That frame asked for no rebuild, so the view
    // is clean and a refresh must leave the count alone.
    const int renders = cx.read(growing).renders;
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(cx.read(growing).renders, renders) << "ended: kept again";
    EXPECT_FLOAT_EQ(width(), 100);
}

TEST(Easing, EndsAndMidpoints) {
    // All three curves must keep both ends exact, or an animation would start or finish with a
    // visible jump.
    for (auto f : {linear, ease_in_out, ease_out_quint}) {
        EXPECT_FLOAT_EQ(f(0), 0);
        EXPECT_FLOAT_EQ(f(1), 1);
    }
    // 0.5 takes the second branch: u = 1 and 1 - 1/2 = 0.5, the value the first branch approaches,
    // so the halves join. The quintic gives 1 - 0.5^5 = 0.96875.
    EXPECT_FLOAT_EQ(ease_in_out(0.5f), 0.5f);
    EXPECT_GT(ease_out_quint(0.5f), 0.9f);
}

// The curves are their powers: a quadratic in and out, one minus the fifth power of what is left.
TEST(Easing, FollowTheirPowers) {
    // The samples lie on both sides of 0.5 to cover both branches: 0.25 gives 0.125 and 0.75 gives
    // 0.875. The reference is computed in double, and the tolerance leaves room for float
    // rounding.
    for (float t : {0.05f, 0.25f, 0.4f, 0.6f, 0.75f, 0.95f}) {
        SCOPED_TRACE(t);
        const double in_out = t < 0.5 ? 2.0 * t * t : 1 - std::pow(-2.0 * t + 2, 2) / 2;
        EXPECT_NEAR(ease_in_out(t), in_out, 1e-6);
        EXPECT_NEAR(ease_out_quint(t), 1 - std::pow(1.0 - t, 5), 1e-6);
    }
}

}  // namespace
}  // namespace gui
