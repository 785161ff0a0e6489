#pragma once

// A rectangle that slides to each new target over 180 ms with a fifth-power ease-out (the
// highlight of a segmented control). The caller owns the state across frames and clears `start`
// when it has nothing to show, so that the next target appears in place.

#include <memory>
#include <optional>

#include "gui/core/geometry.h"
#include "gui/executor/dispatcher.h"

namespace gui {
class Window;
class App;
}  // namespace gui

namespace zephrin::ui {

struct AnimatedBounds {
    gui::Bounds<> from;
    gui::Bounds<> to;
    std::optional<gui::TimePoint> start;
};

inline constexpr gui::Duration kBoundsSlide = std::chrono::milliseconds(180);

// The eased share of the slide after `elapsed` (0 when the clock went backwards).
float slide_progress(gui::Duration elapsed);

// Where the rectangle is drawn at `now` for `target` (window coordinates) relative to `origin`:
// a new target starts a slide from the rectangle shown at that moment. Asks `window` for another
// frame while a slide runs (pass null where no window is at hand, e.g. in a computation test).
gui::Bounds<> animated_bounds(AnimatedBounds& state, gui::Bounds<> target, gui::Point<> origin,
                              gui::TimePoint now, gui::Window* window);

}  // namespace zephrin::ui
