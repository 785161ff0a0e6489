/*
 * Steps the rail's arithmetic with hand-made instants and pixel positions, so no test waits or
 * draws. Cases that share a set-up sit in tables and print their name on failure; where a call
 * changes its object, each case builds a new one. The longer tests replay a sequence on one
 * object, and a step there relies on those before it.
 */
#include "tab_strip/rail_state.h"

#include <gtest/gtest.h>

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono_literals;

TEST(RailAutoscroll, ScrollsOnlyNearAnEdgeAndStaysInRange) {
    // A 16 px rem: the edge zone is 24 px, full speed 240 px a second; a 100..500 viewport.
    struct Case {
        const char* name;
        float offset;
        float pointer_y;
        float dt;
        float expected;
    };
    // Full speed over 50 ms is 12 px. At y 112 the pull is (24 + 100 − 112) / 24 = 0.5, hence 6
    // px. From −5 the full step would reach 7 and stops at 0; from −195 it would reach −207 and
    // stops at −200.
    const Case cases[] = {
        {"1.5 rem inside the top edge does not move", -50, 124, 0.05f, -50},
        {"right at the top edge scrolls up at full speed", -50, 100, 0.05f, -38},
        {"half way into the zone, half speed", -50, 112, 0.05f, -44},
        {"never beyond offset 0", -5, 90, 0.05f, 0},
        {"right at the bottom edge scrolls down", -50, 500, 0.05f, -62},
        {"never beyond the maximum offset", -195, 520, 0.05f, -200},
        {"a long frame counts as 50 ms", -50, 100, 2.0f, -38},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(rail_autoscroll(c.offset, 200, c.pointer_y, 100, 500, c.dt, 16), c.expected)
            << c.name;
    // A negative maximum counts as 0, which leaves the range 0 to 0, so the pull from beyond the
    // top edge has nowhere to go.
    EXPECT_FLOAT_EQ(rail_autoscroll(0, -3, 90, 100, 500, 0.05f, 16), 0)
        << "a column that cannot scroll stays put";
}

TEST(RailDrag, TheDraggedTileTakesTheSlotUnderThePointer) {
    struct Case {
        const char* name;
        float pointer_y;
        std::vector<uint32_t> expected;
        std::optional<uint32_t> before;
    };
    // Tiles 1, 2, 3, 4 from y 100, 38 px apart; tile 2 is dragged.
    const Case cases[] = {
        {"over its own slot nothing moves", 150, {1, 2, 3, 4}, 3},
        {"above the first slot gives the first place", 20, {2, 1, 3, 4}, 1},
        {"into the third slot", 180, {1, 3, 2, 4}, 4},
        {"below the last slot gives the last place", 900, {1, 3, 4, 2}, std::nullopt},
    };
    // At y 20 the row is floor(−80 / 38) = −3, clamped to slot 0; at 180 it is floor(80 / 38) = 2;
    // at 900 it is 21, clamped to slot 3, where no id follows and `before` is empty.
    for (const auto& c : cases) {
        RailDrag drag;
        drag.order = {1, 2, 3, 4};
        drag.dragged = 2;
        rail_drag_reorder(drag, c.pointer_y, 100, 38);
        EXPECT_EQ(drag.order, c.expected) << c.name;
        EXPECT_EQ(rail_drop_before(drag), c.before) << c.name;
    }
    RailDrag lost;
    lost.order = {1, 3};
    lost.dragged = 2;
    EXPECT_FALSE(rail_drag_reorder(lost, 100, 0, 38)) << "a workspace that went away moves nothing";
    EXPECT_EQ(rail_drop_before(lost), std::nullopt);
}

TEST(TileMotion, ATileSettlesIntoItsSlotIn180Milliseconds) {
    const gui::TimePoint t0{10s};
    const gui::Bounds<> slot{{0, 76}, {32, 32}};
    TileMotion fresh;
    EXPECT_EQ(fresh.follow(slot, t0), slot) << "a tile seen first stands in its slot";
    EXPECT_TRUE(fresh.finished(t0));

    // Let go 40 px below its slot: it starts there and arrives 180 ms later.
    const gui::Bounds<> dropped{{0, 116}, {32, 32}};
    // Both ends start at the drop, so the first `follow` sees a new target and begins the slide at
    // t0. The later calls pass the same slot and only move along that slide.
    TileMotion settle{dropped, dropped, t0};
    EXPECT_EQ(settle.follow(slot, t0), dropped);
    EXPECT_FALSE(settle.finished(t0 + 90ms));
    // The midpoint is held to a range, since the curve itself comes from `slide_progress`.
    const float half_way = settle.follow(slot, t0 + 90ms).origin.y;
    EXPECT_GT(half_way, 76);
    EXPECT_LT(half_way, 116);
    EXPECT_EQ(settle.follow(slot, t0 + 180ms), slot);
    EXPECT_TRUE(settle.finished(t0 + 180ms));
}

TEST(AlertsBadge, CountsFadeAndANewAlertRings) {
    const gui::TimePoint t0{10s};
    AlertsBadge badge;
    badge.update(std::nullopt, 0, t0);
    EXPECT_EQ(badge.badge(t0 + 1s), 0) << "no alerts, no badge";

    badge.update(7, 1234, t0);
    EXPECT_EQ(badge.shown_count, 1234u) << "no cap on the count";
    // Half of 0.45 s gives t = 0.5, and 0.25 × (3 − 1) = 0.5.
    EXPECT_FLOAT_EQ(badge.badge(t0 + 225ms), 0.5f);
    EXPECT_EQ(badge.badge(t0 + 450ms), 1);
    EXPECT_FLOAT_EQ(badge.ring_scale(t0), 1.3f);
    EXPECT_FLOAT_EQ(badge.ring_scale(t0 + 700ms), 1);
    EXPECT_FLOAT_EQ(badge.wiggle(t0 + 700ms), 0);
    // At 350 ms the fade and the ring are both still running; by 1 s both are over.
    EXPECT_TRUE(badge.moving(t0 + 350ms));
    EXPECT_FALSE(badge.moving(t0 + 1s));

    // A new alert with the count unchanged rings again; the same one does not.
    badge.update(8, 1234, t0 + 2s);
    EXPECT_FLOAT_EQ(badge.ring_scale(t0 + 2s), 1.3f);
    // Ringing again would read 1.3 here; the ring begun a second earlier ended after 0.7 s.
    badge.update(8, 1234, t0 + 3s);
    EXPECT_FLOAT_EQ(badge.ring_scale(t0 + 3s), 1);

    // Read: the badge fades out still showing its count.
    badge.update(8, 0, t0 + 4s);
    EXPECT_EQ(badge.shown_count, 1234u);
    EXPECT_FLOAT_EQ(badge.badge(t0 + 4s + 225ms), 0.5f);
    EXPECT_EQ(badge.badge(t0 + 5s), 0);
}

TEST(AlertsHover, ThePanelStaysWhileThePointerIsNearAndGoesWhenItWandersOff) {
    // The bell at 8..40 × 80..112; the panel to its right from x 50.
    const std::optional<gui::Bounds<>> bell{{{8, 80}, {32, 32}}};
    const std::optional<gui::Bounds<>> panel{{{50, 60}, {300, 400}}};
    using Step = AlertsHoverStep;
    struct Case {
        const char* name;
        gui::Point<> p;
        bool over_tiles;
        Step expected;
    };
    // The gap spans x 40..50 and the bell's height, y 80..112, so (45, 100) lies in it and (45,
    // 130) does not.
    const Case cases[] = {
        {"on the bell", {20, 90}, false, Step::Keep},
        {"across the gap level with the bell", {45, 100}, false, Step::Keep},
        {"in the panel", {200, 300}, false, Step::Keep},
        {"below the gap", {45, 130}, false, Step::CloseSoon},
        {"onto a workspace tile", {20, 200}, true, Step::CloseNow},
    };
    for (const auto& c : cases) {
        AlertsHover hover;
        EXPECT_EQ(alerts_pointer_moved(hover, c.p, bell, panel, true, c.over_tiles), c.expected)
            << c.name;
        EXPECT_EQ(hover.pointer_over, c.expected == Step::Keep) << c.name;
    }
    AlertsHover pinned{true, false, true};
    // The panel ends at x 350 and y 460, so without the pin this point would give CloseSoon.
    EXPECT_EQ(alerts_pointer_moved(pinned, {600, 600}, bell, panel, true, false), Step::None)
        << "a panel opened to stay ignores the pointer";
}

TEST(AlertsHover, RestingOnTheBellOpensOnlyWhenReArmed) {
    AlertsHover hover;
    EXPECT_TRUE(alerts_hover_opens(hover, false, false, false));
    EXPECT_FALSE(alerts_hover_opens(hover, true, false, false)) << "already open";
    EXPECT_FALSE(alerts_hover_opens(hover, false, true, false)) << "a menu is shown";
    EXPECT_FALSE(alerts_hover_opens(hover, false, false, true)) << "something is dragged";
    // Closed by itself while the pointer is still on the bell: not again until it leaves.
    hover.rearmed = false;
    const std::optional<gui::Bounds<>> bell{{{8, 80}, {32, 32}}};
    alerts_pointer_moved(hover, {20, 90}, bell, std::nullopt, false, false);
    EXPECT_FALSE(alerts_hover_opens(hover, false, false, false));
    // Leaving the bell re-arms it although no panel is open; the move before this one stayed on
    // the bell and changed nothing.
    alerts_pointer_moved(hover, {20, 300}, bell, std::nullopt, false, false);
    EXPECT_TRUE(alerts_hover_opens(hover, false, false, false));
}

}  // namespace
}  // namespace zephrin::tab_strip
