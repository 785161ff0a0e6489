#include "onboarding/split_demo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zephrin::onboarding::split_demo {
namespace {

std::vector<uint32_t> pane_ids(const SplitFrame& f) {
    return layout::layout_pane_ids(f.layout.root);
}

// The loop's time table at the design size: rest, split right (click at 2.35), split down
// (click at 4.35), close pane 3, close pane 2, return home.
TEST(SplitDemo, TimeTable) {
    struct Case {
        double t;
        std::vector<uint32_t> panes;
        uint32_t active;
    };
    const Case cases[] = {
        {0.0, {1}, 1},     {0.79, {1}, 1},    {2.34, {1}, 1},
        {2.36, {1, 2}, 2}, {4.34, {1, 2}, 2}, {4.36, {1, 2, 3}, 3},
        {6.36, {1, 2}, 1}, {8.36, {1}, 1},    {9.99, {1}, 1},
    };
    for (const auto& c : cases) {
        SplitFrame f = split_demo_frame(c.t, 700, 560);
        EXPECT_EQ(pane_ids(f), c.panes) << c.t;
        EXPECT_EQ(f.layout.active, c.active) << c.t;
    }
}

TEST(SplitDemo, PointerRestsThenClicksSplitRight) {
    SplitFrame rest = split_demo_frame(0.79, 700, 560);
    EXPECT_FLOAT_EQ(rest.pointer_x, 280);
    EXPECT_FLOAT_EQ(rest.pointer_y, 347.2f);
    EXPECT_EQ(rest.focus.pressed, 2);
    // The single browser pane spans 8..692; its split-right button is the third from the right
    // of the toolbar header.
    const float target_x = 8 + 684 - 4 - 2 * 30 - 14;
    const float target_y = 8 + 29 + 19;
    SplitFrame hover = split_demo_frame(0.8 + 1.3, 700, 560);
    EXPECT_EQ(hover.focus.kind, 1);
    EXPECT_EQ(hover.focus.pressed, 0);
    EXPECT_FLOAT_EQ(hover.pointer_x, target_x);
    SplitFrame pressed = split_demo_frame(0.8 + 1.45, 700, 560);
    EXPECT_TRUE(pressed.pointer_pressed());
    SplitFrame done = split_demo_frame(0.8 + 1.55, 700, 560);
    EXPECT_EQ(pane_ids(done), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(done.layout.active, 2u);
    EXPECT_FLOAT_EQ(done.pointer_x, target_x);
    EXPECT_FLOAT_EQ(done.pointer_y, target_y);
    EXPECT_EQ(done.focus.pressed, 2);
}

// A corner header: the pointer goes to the handle, the plate grows and the buttons fade in over
// 0.1 s from o = 0.6, then the pointer glides along the header.
TEST(SplitDemo, CornerHeaderReveals) {
    const double step = 2.8;
    SplitFrame before = split_demo_frame(step + 0.59, 700, 560);
    EXPECT_EQ(before.reveal.revealed, 0u);
    SplitFrame half = split_demo_frame(step + 0.65, 700, 560);
    EXPECT_EQ(half.reveal.revealed, 1u);
    EXPECT_EQ(half.reveal.pane, 2u);
    EXPECT_NEAR(half.reveal.progress, 1 - 0.03125f, 1e-4);
    SplitFrame full = split_demo_frame(step + 0.75, 700, 560);
    EXPECT_FLOAT_EQ(full.reveal.progress, 1);
    auto panes = split_demo_panes(full.layout, 700, 560);
    auto chat = std::find_if(panes.begin(), panes.end(), [](auto& p) { return p.pane == 2; });
    ASSERT_NE(chat, panes.end());
    EXPECT_FLOAT_EQ(full.pointer_x, chat->x + chat->width - 8 - 14);
    SplitFrame at_button = split_demo_frame(step + 1.3, 700, 560);
    EXPECT_FLOAT_EQ(at_button.pointer_x, chat->x + chat->width - 8 - 22 - 11);
    EXPECT_EQ(at_button.focus.kind, 3);
}

// Too narrow for the browser's header: the pointer never leaves its rest and one pane stays.
TEST(SplitDemo, NarrowAreaStaysHome) {
    for (double t : {0.0, 1.5, 3.0, 6.0, 9.9}) {
        SplitFrame f = split_demo_frame(t, 400, 300);
        EXPECT_EQ(pane_ids(f), (std::vector<uint32_t>{1})) << t;
        EXPECT_FLOAT_EQ(f.pointer_x, 160) << t;
        EXPECT_FLOAT_EQ(f.pointer_y, 186) << t;
    }
}

TEST(SplitDemo, LoopEndsAtRest) {
    SplitFrame f = split_demo_frame(9.999, 700, 560);
    EXPECT_NEAR(f.pointer_x, 280, 0.01);
    EXPECT_NEAR(f.pointer_y, 347.2, 0.01);
}

}  // namespace
}  // namespace zephrin::onboarding::split_demo
