#include "components/ui/comet_indicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/element/div.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

using namespace std::chrono_literals;

constexpr int kWindow = 60;
constexpr float kSide = 40;  // the indicator at the window's top left: a 4 px stroke, radius 18

// The red channel of the pixel on the comet's circle `degrees` clockwise from the top.
uint8_t red_at(const std::vector<uint8_t>& rgba, float degrees) {
    const float a = degrees * std::numbers::pi_v<float> / 180;
    const int x = static_cast<int>(std::lround(20 + 18 * std::sin(a)));
    const int y = static_cast<int>(std::lround(20 - 18 * std::cos(a)));
    return rgba[(static_cast<size_t>(y) * kWindow + static_cast<size_t>(x)) * 4];
}

// The head starts at the top and laps clockwise once a second; the tail trails three quarters of
// the circle behind it, brightening toward the head, and the quarter ahead of the head is empty.
// The comet moves on display frames.
TEST(CometIndicator, TheHeadLapsOnceASecondWithItsTailBehind) {
    gui::TestAppContext cx;
    auto window = gui::TestWindow::open(cx,
                                        [](gui::Window&, gui::App&) -> gui::AnyElement {
                                            return gui::div().size_full().child(comet_indicator(
                                                "comet", gui::px(kSide), gui::rgb(0xFFFFFF)));
                                        },
                                        {kWindow, kWindow});
    window.run_until_parked();

    struct Case {
        gui::Duration at;
        float bright;  // just behind the head
        float faint;   // at the tail's end
        float empty;   // ahead of the head
    };
    const Case cases[] = {
        {0ms, 345, 100, 45},
        {250ms, 75, 190, 135},
        {500ms, 165, 280, 225},
        {1000ms, 345, 100, 45},  // a whole lap
    };
    gui::Duration now{};
    for (const Case& c : cases) {
        cx.advance_clock(c.at - now);
        now = c.at;
        window.native().on_frame();
        const auto rgba = window.render_rgba(gui::black());
        EXPECT_GT(red_at(rgba, c.bright), 200) << c.at.count();
        EXPECT_LT(red_at(rgba, c.faint), 40) << c.at.count();
        EXPECT_LT(red_at(rgba, c.empty), 10) << c.at.count();
        EXPECT_GT(red_at(rgba, c.bright), red_at(rgba, c.bright - 120))
            << "brighter toward the head";
        EXPECT_GT(red_at(rgba, c.bright - 120), red_at(rgba, c.faint));
    }
    EXPECT_TRUE(window.window().animation_frame_requested());
}

TEST(CometIndicator, NothingInASquareTooSmallForAStroke) {
    EXPECT_TRUE(comet_indicator_strokes({{0, 0}, {0, 0}}, gui::rgb(0xFFFFFF), 0ms).empty());
    EXPECT_EQ(comet_indicator_strokes({{0, 0}, {20, 20}}, gui::rgb(0xFFFFFF), 0ms).size(),
              kCometSegments);
}

}  // namespace
}  // namespace zephrin::ui
