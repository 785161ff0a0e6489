/*
 * Checks the outline geometry and the timing of the effects by passing explicit time points, so
 * most cases need neither a window nor a real clock. The redraw batching is the exception: it
 * opens a test window and advances a simulated clock. Expected values are worked out from the lap
 * times, fade lengths and half-pixel threshold, so changing one of those means changing the
 * numbers here.
 */
#include "components/ui/outline_effects.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::ui {
namespace {

using namespace std::chrono_literals;

TEST(RoundedOutline, PointsWalkClockwiseFromTheEndOfTheTopLeftCorner) {
    RoundedOutline o = RoundedOutline::uniform({{10, 20}, {100, 50}}, 10);
    float quarter = 3.14159265f / 2 * 10;
    EXPECT_NEAR(o.perimeter, 2 * 150 - (8 - 2 * 3.14159265f) * 10, 1e-3);
    struct Case {
        float distance;
        gui::Point<> point;
    };
    // The top edge runs from x = 20 to 100, hence 80 to its end, and a quarter arc adds 15.71. At
    // -1 the point is 0.1 radian back on the arc around (20, 30): 10 sin 0.1 ≈ 1 to the left and
    // 10 (1 − cos 0.1) ≈ 0.05 down.
    const Case cases[] = {
        {0, {20, 20}},
        {80, {100, 20}},                 // end of the top edge
        {80 + quarter, {110, 30}},       // round the top-right corner
        {80 + quarter + 30, {110, 60}},  // down the right edge
        {-1, {19.0f, 20.05f}},           // just before the start: on the top-left arc
        {o.perimeter + 80, {100, 20}},   // wraps round
    };
    for (const auto& c : cases) {
        gui::Point<> p = rounded_outline_point(o, c.distance);
        EXPECT_NEAR(p.x, c.point.x, 0.05f) << c.distance;
        EXPECT_NEAR(p.y, c.point.y, 0.05f) << c.distance;
    }
}

TEST(Comet, TheTailBrightensTowardTheHeadAndWrapsBeforeTheStart) {
    RoundedOutline o = RoundedOutline::uniform({{0, 0}, {200, 100}}, 8);
    gui::TimePoint start{};
    CometSegment seg{start, 0, gui::Hsla{0.6f, 0.8f, 0.7f, 0.9f}, o, 120, 1.5f, 1, 1};
    auto first = comet_indicator(seg, start);  // head at 0: the tail lies before the start
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->from.a, 0);
    // The perimeter is about 586.27, so -120 wraps to 466.27, near the left end of the bottom
    // edge, where y is 100. The comparison with the path's first point can be exact because both
    // come from the same function and distance.
    gui::Point<> tail_start = rounded_outline_point(o, -120);
    EXPECT_GT(tail_start.y, 0) << "the tail runs back up the left edge, at the end of the outline";
    EXPECT_EQ(first->path.commands().front().points[0], tail_start);

    seg.index = 11;
    // Index 11 ends at (12 / 12)^1.6 = 1, so its head keeps the colour's full alpha of 0.9; the
    // 0.5 fade then halves it to 0.45.
    auto head = comet_indicator(seg, start + 1s);
    ASSERT_TRUE(head);
    EXPECT_FLOAT_EQ(head->to.a, 0.9f);
    seg.fade = 0.5f;
    EXPECT_FLOAT_EQ(comet_frame(seg, start + 1s)->to.a, 0.45f);

    // A lap every 6 s.
    seg.fade = 1;
    // Both times give a lap fraction of exactly 0, so the paths can be compared for equality.
    EXPECT_EQ(comet_indicator(seg, start + 6s)->path, comet_indicator(seg, start)->path);
}

TEST(PaneComet, TwelveSegmentsInsetByHalfTheStroke) {
    // A 16 px rem gives a 1.5 px stroke, so the origin moves in by 0.75 and the radius drops from
    // 12 to 11.25. The perimeter is about 1374.7, so the tail is 247.4 and the 260 cap doesn't
    // apply.
    auto comet =
        pane_comet({{0, 0}, {400, 300}}, 12, gui::Hsla{0, 0, 1, 1}, gui::TimePoint{}, 16, 1);
    ASSERT_EQ(comet.size(), kCometSegments);
    EXPECT_FLOAT_EQ(comet[0].stroke_width, 1.5f);
    EXPECT_FLOAT_EQ(comet[0].outline.origin.x, 0.75f);
    EXPECT_FLOAT_EQ(comet[0].outline.radii[0], 11.25f);
    EXPECT_FLOAT_EQ(comet[0].tail, std::min(0.18f * comet[0].outline.perimeter, 260.f));
    EXPECT_EQ(comet[11].index, 11u);
}

TEST(TravellingStroke, NothingOnAZeroOutline) {
    EXPECT_FALSE(travelling_stroke(
        {gui::TimePoint{}, RoundedOutline::uniform({{5, 5}, {0, 0}}, 0), 1.5f}, gui::TimePoint{}));
    EXPECT_TRUE(
        travelling_stroke({gui::TimePoint{}, RoundedOutline::uniform({{5, 5}, {40, 40}}, 6), 1.5f},
                          gui::TimePoint{}));
}

TEST(ActivityBorder, FadesWithASmoothStepOverHalfASecond) {
    gui::TimePoint t0{1h};
    ActivityBorder b{t0, t0, 0, true, 8, 0x7DB7F5};
    EXPECT_FLOAT_EQ(activity_border_opacity(b, t0), 0);
    EXPECT_FLOAT_EQ(activity_border_opacity(b, t0 + 225ms), 0.5f);
    EXPECT_FLOAT_EQ(activity_border_opacity(b, t0 + 450ms), 1);
    // Hiding from a partial opacity: a time before the fade gives the starting 0.8, and one long
    // after it stays at 0 without overshooting.
    b = {t0, t0, 0.8f, false, 8, 0x7DB7F5};
    EXPECT_FLOAT_EQ(activity_border_opacity(b, t0 - 1s), 0.8f);
    EXPECT_FLOAT_EQ(activity_border_opacity(b, t0 + 1s), 0);
}

TEST(ScrollFades, BandsShowOnlyPastHalfAPixelOfHiddenContent) {
    struct Case {
        const char* why;
        float offset, max;
        bool start, end;
    };
    // The threshold is strict at both ends, so exactly half a pixel hides the band: -0.5 at the
    // start, and -299.5 of 300 at the end.
    const Case cases[] = {
        {"at the very start", 0, 300, false, true},
        {"half a pixel in", -0.5f, 300, false, true},
        {"a pixel in", -1, 300, true, true},
        {"at the very end", -300, 300, true, false},
        {"half a pixel before the end", -299.5f, 300, true, false},
        {"nothing to scroll", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        auto [start, end] = scroll_fade_targets(c.offset, c.max);
        EXPECT_EQ(start, c.start) << c.why;
        EXPECT_EQ(end, c.end) << c.why;
    }
    FadeValue v;
    gui::TimePoint t0{1h};
    v.retarget(1, t0);
    EXPECT_FLOAT_EQ(v.value(t0 + 80ms), 0.5f);
    v.retarget(0, t0 + 80ms);  // turning back mid-way starts from the value shown
    EXPECT_FLOAT_EQ(v.value(t0 + 80ms), 0.5f);
    // The way back runs a full 160 ms from the turn at 80 ms, even though it covers half the
    // distance.
    EXPECT_FLOAT_EQ(v.value(t0 + 240ms), 0);
}

struct Probe {
    int value{0};
};

TEST(RedrawAfter, RequestsWithinTheDelayAreOneBatch) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx);
    auto window = gui::TestWindow::open(
        cx, [](gui::Window&, gui::App&) -> gui::AnyElement { return gui::div(); }, {100, 100});
    auto a = cx.new_entity<Probe>(Probe{});
    auto b = cx.new_entity<Probe>(Probe{});
    int notified_a = 0, notified_b = 0;
    auto sa = cx.app().observe(a, [&](const auto&, gui::App&) { ++notified_a; });
    auto sb = cx.app().observe(b, [&](const auto&, gui::App&) { ++notified_b; });
    redraw_after(a.id(), window.window(), cx.app(), 33ms);
    cx.advance_clock(20ms);
    redraw_after(b.id(), window.window(), cx.app(), 100ms);
    // The clock is now at 32 ms, 1 ms short of the first request's delay. The second request, made
    // at 20 ms, would be due at 120 ms with its own timer.
    cx.advance_clock(12ms);
    cx.run_until_parked();
    EXPECT_EQ(notified_a + notified_b, 0);
    cx.advance_clock(1ms);
    cx.run_until_parked();
    EXPECT_EQ(notified_a, 1);
    EXPECT_EQ(notified_b, 1) << "the first request's delay holds for the batch";
    // Runs past 120 ms to show that the second request left no timer of its own behind.
    cx.advance_clock(200ms);
    cx.run_until_parked();
    EXPECT_EQ(notified_a + notified_b, 2);
}

}  // namespace
}  // namespace zephrin::ui
