#include "app/window_timers.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"

namespace zephrin::app {
namespace {

using std::chrono::milliseconds;

// The label timer fires at its deadline; arming it again for the same deadline keeps the running
// timer, so it fires once.
TEST(WindowTimers, TheLabelTimerFiresOnceAtItsDeadline) {
    gui::TestAppContext cx;
    WindowTimers timers;
    int fired = 0;
    const tab_strip::WallClock now{std::chrono::seconds(1000)};
    const tab_strip::WallClock deadline = now + std::chrono::seconds(1);
    auto count = [&](gui::App&) { ++fired; };
    timers.arm_label_refresh(deadline, now, cx.app(), count);
    timers.arm_label_refresh(deadline, now + milliseconds(500), cx.app(), count);
    EXPECT_TRUE(timers.label_refresh_armed());
    cx.advance_clock(milliseconds(999));
    EXPECT_EQ(fired, 0);
    cx.advance_clock(milliseconds(1));
    EXPECT_EQ(fired, 1);
    cx.advance_clock(std::chrono::seconds(5));
    EXPECT_EQ(fired, 1);
}

// No deadline leaves the label timer unarmed.
TEST(WindowTimers, NoDeadlineArmsNothing) {
    gui::TestAppContext cx;
    WindowTimers timers;
    int fired = 0;
    timers.arm_label_refresh(std::nullopt, tab_strip::WallClock{}, cx.app(),
                             [&](gui::App&) { ++fired; });
    EXPECT_FALSE(timers.label_refresh_armed());
    cx.advance_clock(std::chrono::seconds(5));
    EXPECT_EQ(fired, 0);
}

// The repeating timer runs every period until its tick says the window is gone.
TEST(WindowTimers, TheRepeatingTimerRunsUntilItsTickEndsIt) {
    gui::TestAppContext cx;
    WindowTimers timers;
    int ticks = 0;
    timers.start_repeating(milliseconds(2000), cx.app(), [&](gui::App&) { return ++ticks < 2; });
    cx.advance_clock(milliseconds(1999));
    EXPECT_EQ(ticks, 0);
    cx.advance_clock(milliseconds(1));
    EXPECT_EQ(ticks, 1);
    cx.advance_clock(milliseconds(2000));
    EXPECT_EQ(ticks, 2);
    cx.advance_clock(milliseconds(4000));
    EXPECT_EQ(ticks, 2);
}

// Once the quit began no timer fires.
TEST(WindowTimers, StoppingDropsEveryTimer) {
    gui::TestAppContext cx;
    WindowTimers timers;
    int fired = 0;
    const tab_strip::WallClock now{std::chrono::seconds(1000)};
    timers.arm_label_refresh(now + std::chrono::seconds(1), now, cx.app(),
                             [&](gui::App&) { ++fired; });
    timers.start_repeating(milliseconds(2000), cx.app(), [&](gui::App&) {
        ++fired;
        return true;
    });
    timers.stop();
    EXPECT_FALSE(timers.label_refresh_armed());
    EXPECT_FALSE(timers.repeating());
    cx.advance_clock(std::chrono::seconds(10));
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace zephrin::app
