#include "gui/platform/qt/frame_pacing.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

using namespace std::chrono_literals;

TEST(FramePacing, TheNextFrameWaitsForTheRestOfTheRefreshInterval) {
    const FrameClock::time_point t0{1s};
    struct Case {
        std::optional<FrameClock::time_point> last;
        FrameClock::time_point now;
        double hz;
        std::chrono::nanoseconds platform;
        std::chrono::nanoseconds expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, t0, 60, 5ms, 0ns},            // no frame yet
        {t0, t0 + 2ms, 100, 0ms, 8ms},               // 10 ms interval
        {t0, t0 + 2ms, 100, 5ms, 3ms},               // less the window system's own wait
        {t0, t0 + 6ms, 100, 5ms, 0ns},               // its wait already reaches the interval
        {t0, t0 + 50ms, 60, 5ms, 0ns},               // long ago
        {t0, t0 + 4ms, 0, 0ms, 16'666'666ns - 4ms},  // unknown rate: 60 Hz
        {t0, t0 + 4ms, -5, 0ms, 16'666'666ns - 4ms},
        {t0 + 3ms, t0, 50, 0ms, 20ms},  // clock went backwards
        {t0, t0 + 1ms, 144, 0ms, 6'944'444ns - 1ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_wait(c.last, c.now, c.hz, c.platform), c.expected) << c.hz;
}

}  // namespace
}  // namespace gui
