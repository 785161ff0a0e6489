/*
 * Draws a comet running round a circle by borrowing the segment painter made for outlines. A pure
 * function turns bounds, colour and elapsed time into strokes, and the element calls it from an
 * animated canvas on each paint, so the geometry can be checked without a window. No state is kept
 * here; the canvas supplies the elapsed time.
 */
#include "components/ui/comet_indicator.h"

#include <algorithm>

#include "gui/element/animated_canvas.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::ui {
namespace {

// The pane comet laps once in 6 s; at this size that reads as stalled, so the indicator runs its
// clock six times as fast: a lap a second.
constexpr int kClockSpeed = 6;
constexpr float kTail = 0.75f;         // of the circle
constexpr float kStrokeOfSide = 0.1f;  // 2 px in a 20 px square

}  // namespace

std::vector<OutlineStroke> comet_indicator_strokes(gui::Bounds<> bounds, gui::Hsla color,
                                                   gui::Duration elapsed) {
    std::vector<OutlineStroke> strokes;
    const float side = std::min(bounds.size.width, bounds.size.height);
    const float width = side * kStrokeOfSide;
    const float diameter = side - width;
    if (!(diameter > 0))
        return strokes;
    // The square is centred in the bounds and inset by half the stroke, so the stroke's outer edge
    // just touches the square. A 40 px side gives a 4 px stroke and a circle of radius 18.
    const gui::Point<> origin{bounds.origin.x + (bounds.size.width - side) / 2 + width / 2,
                              bounds.origin.y + (bounds.size.height - side) / 2 + width / 2};
    const RoundedOutline circle =
        RoundedOutline::uniform({origin, {diameter, diameter}}, diameter / 2);
    // Only the difference between start and now matters, so the start can be the clock's zero
    // point.
    const gui::TimePoint start{};
    const gui::TimePoint now = start + elapsed * kClockSpeed;
    strokes.reserve(kCometSegments);
    // A segment that yields no stroke is skipped, so the result may hold fewer than kCometSegments
    // entries.
    for (size_t i = 0; i < kCometSegments; ++i)
        if (auto stroke = comet_indicator(
                {start, i, color, circle, kTail * circle.perimeter, width, 1, 1}, now))
            strokes.push_back(std::move(*stroke));
    return strokes;
}

gui::AnyElement comet_indicator(gui::ElementId id, gui::DefiniteLength size, gui::Hsla color) {
    return gui::div()
        .id(std::move(id))
        .size(size)
        .flex_none()
        .relative()
        .child(gui::animated_canvas("comet", [color](gui::Bounds<> bounds, gui::Duration elapsed,
                                                     gui::Window& window, gui::App&) {
                   // The strokes are painted straight into the window, so the surrounding opacity
                   // is passed along by hand.
                   for (const OutlineStroke& stroke :
                        comet_indicator_strokes(bounds, color, elapsed))
                       paint_outline_stroke(stroke, window.element_opacity(), window);
               }).absolute_fill());
}

}  // namespace zephrin::ui
