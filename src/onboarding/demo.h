#pragma once

// The time base of the onboarding's animations. Each intro or demo is a pure function of the
// seconds since it first appeared: `demo_clock` keeps a `Clock` in the element state under the
// caller's id and returns that time (wrapped by the demo's loop length) with a ticker element the
// caller must put into its tree. While the ticker is painted it asks for a new frame 60 times a
// second; once it leaves the tree no request is made, so a closed card costs nothing, and the
// element state goes with the frame, so a page shown again starts at time 0.

#include <limits>
#include <string>

#include "gui/app/entity.h"
#include "gui/element/element.h"
#include "gui/executor/dispatcher.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding::demo {

inline constexpr int kFrameRate = 60;
inline constexpr double kNoWrap = std::numeric_limits<double>::infinity();

class Clock {
public:
    explicit Clock(gui::TimePoint start) : start(start) {}

    // Seconds since `start` at `now`, as the remainder by `period` (kNoWrap leaves it whole);
    // 0 before the start.
    double elapsed(gui::TimePoint now, double period) const;

    gui::TimePoint start;
    // A frame request is pending.
    bool scheduled{false};
};

// The invisible element whose paint keeps frames coming: at most one pending request per clock.
gui::AnyElement clock_ticker(gui::Entity<Clock> clock);

// Runs the frame pump once, as the ticker's paint does (the clock's next frame is asked of the
// window after 1/60 s).
void schedule_frame(const gui::Entity<Clock>& clock, gui::Window& window, gui::App& app);

struct DemoTime {
    double seconds{0};
    gui::AnyElement ticker;
};

// The clock under `id` in the current element scope (created on first use), read for `period`.
DemoTime demo_clock(const std::string& id, double period, gui::Window& window, gui::App& app);

// Ease-in-out quad of `a` clamped to 0..1.
float ease_in_out(float a);
// Ease-out quint of `a` clamped to 0..1.
float ease_out_quint(float a);
inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace zephrin::onboarding::demo
