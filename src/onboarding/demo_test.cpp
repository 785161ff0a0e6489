#include "onboarding/demo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::onboarding::demo {
namespace {

using namespace std::chrono_literals;

// The time is the seconds since the clock began, wrapped by the loop length; an endless period
// leaves it whole and a time before the start reads 0.
TEST(DemoClock, ElapsedWrapsByThePeriod) {
    const gui::TimePoint start{std::chrono::seconds(100)};
    Clock clock(start);
    EXPECT_NEAR(clock.elapsed(start + 12500ms, 10.0), 2.5, 1e-9);
    EXPECT_NEAR(clock.elapsed(start + 12500ms, kNoWrap), 12.5, 1e-9);
    EXPECT_NEAR(clock.elapsed(start + 9800ms, 9.8), 0.0, 1e-6);
    EXPECT_EQ(clock.elapsed(start - 1s, 10.0), 0.0);
}

TEST(DemoClock, Easings) {
    EXPECT_FLOAT_EQ(ease_in_out(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(ease_in_out(0.75f), 0.875f);
    EXPECT_FLOAT_EQ(ease_in_out(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(ease_in_out(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ease_out_quint(0.5f), 1 - 0.03125f);
}

struct DemoClockView : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    bool shown = true;
    std::vector<double> times;
    int renders = 0;

    void SetUp() override {
        testing::install_ui_environment(cx.app());
        window = gui::TestWindow::open(cx, [this](gui::Window& w, gui::App& a) -> gui::AnyElement {
            ++renders;
            auto root = gui::div().size_full();
            if (!shown)
                return root;
            DemoTime time = demo_clock("demo", 10.0, w, a);
            times.push_back(time.seconds);
            return std::move(root).child(std::move(time.ticker));
        });
        window->run_until_parked();
    }
    void tick(gui::Duration by) {
        cx.advance_clock(by);
        window->run_until_parked();
    }
};

// While the ticker is painted a frame follows every 1/60 s and the time advances with the clock.
TEST_F(DemoClockView, FramesComeAtSixtyASecondWhileShown) {
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], 0.0);
    tick(10ms);
    EXPECT_EQ(times.size(), 1u) << "no frame before 1/60 s";
    tick(7ms);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[1], 0.017, 1e-6);
    for (int i = 0; i < 59; ++i)
        tick(gui::kFrameInterval);
    EXPECT_EQ(times.size(), 61u);
}

// Without the ticker in the tree no frame is asked for, so nothing is spent; shown again, the
// demo gets a new clock and starts at 0.
TEST_F(DemoClockView, StopsWhenLeftOutAndRestartsAtZero) {
    tick(1s);
    shown = false;
    window->window().refresh();
    window->run_until_parked();
    const int renders_when_hidden = renders;
    tick(17ms);  // the request made before hiding lands once
    const int settled = renders;
    for (int i = 0; i < 30; ++i)
        tick(gui::kFrameInterval);
    EXPECT_EQ(renders, settled);
    EXPECT_LE(settled - renders_when_hidden, 1);
    shown = true;
    times.clear();
    window->window().refresh();
    window->run_until_parked();
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), 0.0);
}

// A frame task that fires after its clock was dropped ends without touching anything.
TEST_F(DemoClockView, APendingFrameOutlivingItsClockEndsQuietly) {
    shown = false;
    window->window().refresh();
    window->run_until_parked();
    window->window().refresh();
    window->run_until_parked();  // the clock's element state is gone now
    tick(100ms);
    EXPECT_TRUE(window->is_open());
}

}  // namespace
}  // namespace zephrin::onboarding::demo
