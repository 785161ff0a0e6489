/*
 * Gives its subtree another rem size: the parent layout sees only an empty leaf of fixed size, and
 * prepaint then builds, measures and places the content as a layout of its own, which paint draws.
 */
#include "onboarding/rem_scope.h"

#include "gui/window/window.h"

namespace zephrin::onboarding {

gui::LayoutId RemScope::request_layout(gui::Window& window, gui::App&) {
    gui::LayoutStyle style;
    style.size = {gui::length(gui::px(size_.width)), gui::length(gui::px(size_.height))};
    style.flex_shrink = 0;
    return window.layout_engine().request_layout(style, {});
}

void RemScope::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    gui::Window::ElementScope scope = window.element_scope();
    scope.rem_size = rem_size_;
    window.in_element_scope(scope, false, [&] {
        content_ = build_(window, app);
        gui::LayoutId root = content_.request_layout(window, app);
        window.layout_engine().compute_layout(root,
                                              {gui::AvailableSpace::definite(bounds.size.width),
                                               gui::AvailableSpace::definite(bounds.size.height)},
                                              rem_size_);
        content_bounds_ = window.layout_engine().layout_bounds(root);
        // The content was laid out as a separate root, so it has to be moved to the box's place.
        content_bounds_.origin = bounds.origin;
        content_.prepaint(content_bounds_, window, app);
    });
}

void RemScope::paint(gui::Bounds<>, gui::Window& window, gui::App& app) {
    if (!content_)
        return;
    // The scope opened in prepaint ended with its callback, so painting needs the rem size set
    // again.
    gui::Window::ElementScope scope = window.element_scope();
    scope.rem_size = rem_size_;
    window.in_element_scope(scope, false, [&] { content_.paint(content_bounds_, window, app); });
}

}  // namespace zephrin::onboarding
