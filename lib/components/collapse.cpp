/*
 * Gives a child's box a fraction of the height measured for that child in an earlier frame.
 * request_layout wraps the child and reads the stored height, prepaint stores a new measurement of
 * the wrapper, and paint places the wrapper just as prepaint did. The three must therefore run in
 * that order, and a shortened box follows a change in the child's height one frame late.
 */
#include "components/collapse.h"

#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::components {
namespace {

// Element state holds a shared record so the measurement in prepaint reaches the same one.
struct CollapseSlot {
    std::shared_ptr<CollapseLayoutState> state;
};

CollapseLayoutState& layout_state(gui::Window& window) {
    auto& slot = window.element_state<CollapseSlot>();
    if (!slot.state)
        slot.state = std::make_shared<CollapseLayoutState>();
    return *slot.state;
}

}  // namespace

gui::LayoutId Collapse::request_layout(gui::Window& window, gui::App& app) {
    gui::LayoutStyle style;
    style.flex_direction = gui::FlexDirection::Column;
    // With a stored height of 80, progress 0.5 gives a box 40 high, and a negative progress counts
    // as 0. From 1 upwards no height is set, so the content decides it and no measurement is
    // needed.
    if (progress_ < 1) {
        float height = layout_state(window).height * std::max(progress_, 0.f);
        style.size.height = gui::length(gui::px(height));
    }
    std::vector<gui::LayoutId> children;
    if (child_) {
        // The wrapper keeps the child at its natural height inside the shortened box.
        wrapper_ = gui::div().flex_col().flex_none().child(std::move(child_));
        children.push_back(wrapper_.request_layout(window, app));
    }
    return window.layout_engine().request_layout(style, children);
}

void Collapse::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    if (animating_)
        window.request_animation_frame();
    if (!wrapper_)
        return;
    gui::Bounds<> rel = window.layout_engine().layout_bounds(wrapper_.layout_id());
    // This takes the wrapper's height, not that of bounds, which progress may already have
    // shortened; storing the shortened one would shrink the box again on the next frame.
    layout_state(window).height = rel.size.height;
    gui::Bounds<> child{bounds.origin + rel.origin, rel.size};
    if (animating_)
        window.push_content_mask(bounds);
    wrapper_.prepaint(child, window, app);
    if (animating_)
        window.pop_content_mask();
}

void Collapse::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    if (!wrapper_)
        return;
    gui::Bounds<> rel = window.layout_engine().layout_bounds(wrapper_.layout_id());
    gui::Bounds<> child{bounds.origin + rel.origin, rel.size};
    if (animating_)
        window.push_content_mask(bounds);
    wrapper_.paint(child, window, app);
    if (animating_)
        window.pop_content_mask();
}

}  // namespace zephrin::components
