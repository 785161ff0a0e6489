/*
 * Slides a rectangle towards its latest target by mixing two end rectangles with an eased share of
 * the elapsed time. Both ends are stored relative to `origin`, so when a container moves together
 * with its target, the rectangle follows at once and no slide starts.
 */
#include "components/ui/animated_bounds.h"

#include <algorithm>
#include <chrono>

#include "gui/element/animation.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

bool differs(const gui::Bounds<>& a, const gui::Bounds<>& b) {
    // Written as negations so that a NaN component always counts as a change.
    return !(a.origin.x == b.origin.x) || !(a.origin.y == b.origin.y) ||
           !(a.size.width == b.size.width) || !(a.size.height == b.size.height);
}

gui::Bounds<> mix(const gui::Bounds<>& a, const gui::Bounds<>& b, float e) {
    return {
        {a.origin.x + (b.origin.x - a.origin.x) * e, a.origin.y + (b.origin.y - a.origin.y) * e},
        {a.size.width + (b.size.width - a.size.width) * e,
         a.size.height + (b.size.height - a.size.height) * e}};
}

}  // namespace

float slide_progress(gui::Duration elapsed) {
    if (elapsed <= gui::Duration::zero())
        return 0;
    // Capped at 1, so a finished slide rests on its target. At 90 ms k is 0.5 and the eased share
    // is 1 - 0.5^5 = 0.96875.
    float k = std::chrono::duration<float>(elapsed).count() /
              std::chrono::duration<float>(kBoundsSlide).count();
    return gui::ease_out_quint(std::min(k, 1.f));
}

gui::Bounds<> animated_bounds(AnimatedBounds& state, gui::Bounds<> target, gui::Point<> origin,
                              gui::TimePoint now, gui::Window* window) {
    gui::Bounds<> relative{{target.origin.x - origin.x, target.origin.y - origin.y}, target.size};
    if (!state.start) {
        state.from = state.to = relative;
        state.start = now;
    } else if (differs(relative, state.to)) {
        // Has to come before `to` and `start` change, as it works out the rectangle on screen now.
        // Going from x 0 to 100 and retargeted at 90 ms, the new slide starts at 96.875.
        state.from = mix(state.from, state.to, slide_progress(now - *state.start));
        state.to = relative;
        state.start = now;
    }
    gui::Duration elapsed = now - *state.start;
    // No frame is requested once the slide is over or the ends are equal, so a resting rectangle
    // causes no redraws.
    if (window && differs(state.from, state.to) && elapsed < kBoundsSlide)
        window->request_animation_frame();
    gui::Bounds<> shown = mix(state.from, state.to, slide_progress(elapsed));
    shown.origin.x += origin.x;
    shown.origin.y += origin.y;
    return shown;
}

}  // namespace zephrin::ui
