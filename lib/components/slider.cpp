/*
 * Maps pointer positions to slider values and draws the slider from the resulting state. During a
 * frame a canvas records the container's bounds in SliderState; a press or drag later passes the
 * pointer's x to move_to, which reads those bounds, stores value and percentage, emits Change and
 * notifies. The next render reads the percentage back to size the fill and place the thumb.
 */
#include "components/slider.h"

#include <algorithm>
#include <cmath>

#include "components/theme/theme.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::components {

// The range test also guards std::clamp, which is undefined when min exceeds max. With min 10, max
// 20 and value 15 the result is 0.5; value_ itself stays unclamped.
void SliderState::recompute() {
    float range = max_ - min_;
    percentage_ = range <= 0 ? 0.f : (std::clamp(value_, min_, max_) - min_) / range;
}

void SliderState::move_to(float pointer_x, gui::Context<SliderState>& cx) {
    float width = bounds_.size.width;
    float fraction = 0.f;
    // Before the first layout the bar has no width: 0/0 would poison the value.
    if (width > 0) {
        float dx = std::clamp(pointer_x - bounds_.origin.x, 0.f, width);
        fraction = std::clamp(dx / width, 0.f, 1.f);
    }
    float raw = min_ + (max_ - min_) * fraction;
    // A step of 0 (or less, or not a number) cannot snap: the value follows the pointer.
    value_ = step_ > 0 ? step_ * std::round(raw / step_) : raw;
    // The thumb follows the pointer and not the snapped value: at 37.6 of 100 with step 1 the
    // value is 38 while the percentage stays 0.376. Calling recompute here would make the thumb
    // jump from step to step.
    percentage_ = fraction;
    cx.emit(SliderEvent{SliderEvent::Kind::Change, value_});
    cx.notify();
}

gui::AnyElement Slider::render(gui::App& app) && {
    const auto& theme = theme::Theme::global(app);
    const SliderState& state = app.read(state_);
    float percentage = state.percentage();
    gui::EntityId id = state_.id();
    // The handlers hold the state weakly, so they do not keep it alive; once it is gone the
    // upgrade fails and the event does nothing.
    auto weak = state_.downgrade();

    auto outer = gui::div()
                     .id(gui::ElementId("slider", id.as_u64()))
                     .flex_row()
                     .flex_1()
                     .items_center()
                     .justify_center()
                     .w_full()
                     .text_color(theme.foreground);
    // Runs after the defaults, so the caller's style can override them, and before the container
    // is added as a child.
    if (style_)
        outer = style_(std::move(outer));

    auto move = [weak](float x, gui::App& app) {
        if (auto state = weak.upgrade())
            app.update(*state,
                       [x](SliderState& s, gui::Context<SliderState>& cx) { s.move_to(x, cx); });
    };
    // Does not notify: that would ask for a new render from within every frame.
    auto record_bounds = [weak](gui::Bounds<> bounds, gui::Window&, gui::App& app) {
        if (auto state = weak.upgrade())
            app.update(*state, [bounds](SliderState& s, gui::Context<SliderState>&) {
                s.set_bounds(bounds);
            });
    };

    // The offsets centre the 12-unit thumb: (4 - 12) / 2 = -4 on the 4-unit bar, and -6 puts its
    // middle, not its left edge, at the percentage.
    auto thumb = gui::div()
                     .id("slider-thumb")
                     .size(gui::px(12))
                     .rounded(gui::abs_px(9999))
                     .bg(theme.slider_thumb)
                     .absolute()
                     .top(gui::px(-4))
                     .left(gui::fraction(percentage))
                     .ml(gui::px(-6))
                     .flex_shrink(0);
    auto bar = gui::div()
                   .id("slider-bar")
                   .relative()
                   .w_full()
                   .h(gui::px(4))
                   .rounded(gui::abs_px(9999))
                   .bg(theme.slider_fill.opacity(0.2f))
                   .child(gui::div()
                              .absolute()
                              .left(gui::px(0))
                              .top(gui::px(0))
                              .h_full()
                              .w(gui::fraction(percentage))
                              .rounded(gui::abs_px(9999))
                              .bg(theme.slider_fill));
    auto container = gui::div()
                         .id("slider-bar-container")
                         .w_full()
                         .h(gui::px(20))
                         .flex_row()
                         .items_center()
                         .flex_shrink(0)
                         .relative()
                         .child(gui::canvas(record_bounds, nullptr).absolute_fill());
    // A disabled slider gets no handlers at all, but it is still drawn and its bounds are still
    // recorded.
    if (!disabled_) {
        thumb = std::move(thumb).on_drag(
            DragThumb{id}, [](const DragThumb&, gui::Point<>, gui::Window&, gui::App&) {
                return gui::AnyElement(gui::div());
            });
        container =
            std::move(container)
                .on_mouse_down(gui::MouseButton::Left,
                               [move](const gui::MouseDownEvent& e, gui::Window&, gui::App& app) {
                                   move(e.position.x, app);
                               })
                .on_drag(DragSlider{id}, [](const DragSlider&, gui::Point<>, gui::Window&,
                                            gui::App&) { return gui::AnyElement(gui::div()); })
                .on_drag_move<DragSlider>([move, id](const gui::DragMoveEvent<DragSlider>& e,
                                                     gui::Window&, gui::App& app) {
                    // The payload names the slider whose drag this is, so a drag begun in another
                    // slider does not move this one.
                    if (e.payload && e.payload->state == id)
                        move(e.position.x, app);
                })
                .on_drag_move<DragThumb>([move, id](const gui::DragMoveEvent<DragThumb>& e,
                                                    gui::Window&, gui::App& app) {
                    if (e.payload && e.payload->state == id)
                        move(e.position.x, app);
                });
    }
    return std::move(outer).child(
        std::move(container).child(std::move(bar).child(std::move(thumb))));
}

}  // namespace zephrin::components
