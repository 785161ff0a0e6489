/*
 * Draws the spinner as two stacked icons, a still track and an arc turning once a second above it.
 * The start instant lives in an app global, so spinners rendered at different times share one
 * phase.
 */
#include "components/spinner.h"

#include "components/icon.h"
#include "components/theme/theme.h"
#include "gui/window/window.h"

namespace zephrin::components {
namespace {

// The one start instant of all spinners.
struct SpinnerClock {
    std::optional<gui::TimePoint> start;
};

}  // namespace

gui::Hsla spinner_track_color(gui::Hsla arc, gui::Hsla background) {
    return arc.blend(background.opacity(0.65f));
}

gui::AnyElement Spinner::render(gui::Window& window, gui::App& app) && {
    auto& clock = app.default_global<SpinnerClock>();
    if (!clock.start)
        clock.start = app.now();
    // Without a colour of its own the arc takes the text colour in force where the spinner is
    // rendered.
    gui::Hsla arc = color_.value_or(window.text_style().color);
    gui::Hsla track = spinner_track_color(arc, theme::Theme::global(app).background);
    // Takes both icons out of the flow and stretches them over the box, so they overlap exactly;
    // the box is relative to be their reference.
    auto fill = [](gui::LayoutStyle& s) {
        s.position = gui::Position::Absolute;
        s.size = {gui::length(gui::fraction(1)), gui::length(gui::fraction(1))};
    };
    auto box = gui::div().size(gui::px(14)).relative().flex_shrink(0);
    if (style_)
        box = style_(std::move(box));
    return std::move(box)
        .child(icon_base().path("icons/round-line.svg").style(fill).color(track))
        .child(icon_base()
                   .path("icons/loading-line.svg")
                   .style(fill)
                   .color(arc)
                   .rotation(*clock.start, std::chrono::seconds(1)));
}

}  // namespace zephrin::components
