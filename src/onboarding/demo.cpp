/*
 * Keeps the animations running: demo_clock finds or makes the Clock in the element state and
 * returns its time with a ticker, and each paint of that ticker calls schedule_frame. The timer
 * task started there refreshes the window, which paints the ticker again and closes the circle.
 * The `scheduled` flag spans one wait, so repeated paints share a request.
 */
#include "onboarding/demo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "gui/app/app.h"
#include "gui/app/context.h"
#include "gui/element/svg.h"
#include "gui/executor/task.h"
#include "gui/window/window.h"

namespace zephrin::onboarding::demo {

double Clock::elapsed(gui::TimePoint now, double period) const {
    if (now < start)
        return 0;
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
    double seconds = static_cast<double>(since.count() / 1'000'000'000) +
                     static_cast<double>(since.count() % 1'000'000'000) / 1e9;
    // 12.5 s with a period of 10 gives 2.5.
    return std::isinf(period) ? seconds : std::fmod(seconds, period);
}

void schedule_frame(const gui::Entity<Clock>& clock, gui::Window& window, gui::App& app) {
    if (app.read(clock).scheduled)
        return;
    app.update(clock, [](Clock& c, gui::Context<Clock>&) { c.scheduled = true; });
    uint64_t window_id = window.id();
    // The task holds a weak handle and the window's id, so a pending frame keeps neither alive;
    // both are looked up again after the wait.
    app.spawn([weak = clock.downgrade(), window_id](gui::App& a) -> gui::Task<void> {
           co_await gui::timer(std::chrono::duration_cast<gui::Duration>(
               std::chrono::duration<double>(1.0 / kFrameRate)));
           // A clock whose element left the tree is gone: nothing more to draw for it.
           auto live = weak.upgrade();
           if (!live)
               co_return;
           // Cleared before the refresh: left set, it would make the next paint return early and
           // the animation would stop.
           a.update(*live, [](Clock& c, gui::Context<Clock>&) { c.scheduled = false; });
           if (gui::Window* w = gui::find_window(a, window_id))
               w->refresh();
       })
        .detach();
}

// Absolute over its parent: it takes no room in the flow, yet a clipping parent never culls it
// as an empty box (an unpainted ticker stops the animation).
gui::AnyElement clock_ticker(gui::Entity<Clock> clock) {
    return gui::AnyElement(gui::canvas({}, [clock = std::move(clock)](
                                               gui::Bounds<>, gui::Window& window, gui::App& app) {
                               schedule_frame(clock, window, app);
                           }).absolute_fill());
}

DemoTime demo_clock(const std::string& id, double period, gui::Window& window, gui::App& app) {
    window.push_element_id(gui::ElementId(id));
    auto& slot = window.element_state<std::optional<gui::Entity<Clock>>>();
    if (!slot)
        slot = app.new_entity<Clock>(Clock(app.now()));
    gui::Entity<Clock> clock = *slot;
    window.pop_element_id();
    // Read before the handle moves into the ticker.
    double t = app.read(clock).elapsed(app.now(), period);
    return {t, clock_ticker(std::move(clock))};
}

float ease_in_out(float a) {
    a = std::clamp(a, 0.0f, 1.0f);
    // The halves meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
    return a < 0.5f ? 2 * a * a : 1 - (2 - 2 * a) * (2 - 2 * a) / 2;
}

float ease_out_quint(float a) {
    a = std::clamp(a, 0.0f, 1.0f);
    return 1 - std::pow(1 - a, 5.0f);
}

}  // namespace zephrin::onboarding::demo
