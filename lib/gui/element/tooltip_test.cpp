/*
 * Drives a tooltip through its hover delay with a simulated pointer and a hand-advanced clock,
 * counting how often its builder runs and reading the bounds the window reports.
 */
#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/element/text.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using TooltipTest = testing::WindowFixture;

TEST_F(TooltipTest, ShowsAfterTheHoverDelayAndHidesWhenThePointerLeaves) {
    int builds = 0;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div().size_full().child(div()
                                           .id("button")
                                           .w(px(100))
                                           .h(px(40))
                                           .bg(rgb(0x3366ff))
                                           .tooltip([&](Window&, App&) -> AnyElement {
                                               ++builds;
                                               return div().w(px(60)).h(px(20)).bg(rgb(0x222222));
                                           }));
    });
    w.simulate_mouse_move({50, 20});
    // One millisecond short of the delay, so the builder must not have run yet.
    cx.advance_clock(kTooltipDelay - std::chrono::milliseconds(1));
    w.run_until_parked();
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(w.window().tooltip_bounds());

    cx.advance_clock(std::chrono::milliseconds(1));
    w.run_until_parked();
    // Only a lower bound, so the test does not depend on how many times the builder runs while the
    // tooltip shows.
    EXPECT_GT(builds, 0);
    // Below the pointer, and reported as the window's floating element.
    EXPECT_EQ(w.window().tooltip_bounds(), (Bounds<>{{50, 40}, {60, 20}}));
    EXPECT_EQ(w.element_bounds("tooltip"), w.window().tooltip_bounds());

    // Outside the 100 by 40 button; the tooltip must be gone once the move returns, with no clock
    // advance.
    w.simulate_mouse_move({300, 200});
    EXPECT_FALSE(w.window().tooltip_bounds());
    EXPECT_EQ(w.element_bounds("tooltip"), std::nullopt);

    // Leaving before the delay ends cancels it.
    int before = builds;
    // The builder has already run by now, so the check compares against the saved count, not zero.
    w.simulate_mouse_move({50, 20});
    cx.advance_clock(kTooltipDelay / 2);
    w.run_until_parked();
    w.simulate_mouse_move({300, 200});
    // One and a half delays since the hover began, so a timer left running would have fired.
    cx.advance_clock(kTooltipDelay);
    w.run_until_parked();
    EXPECT_EQ(builds, before);
    EXPECT_FALSE(w.window().tooltip_bounds());
}

}  // namespace
}  // namespace gui
