/*
 * Lays out and paints the content as a layout root of its own, with rem_size_ as its rem.
 * request_layout reserves a full-size box and captures the scope, prepaint lays the content out
 * inside that box, and paint reuses the stored scope and bounds. The three must run in that order,
 * since prepaint and paint dereference scope_.
 */
#include "file_tree/rem_scope.h"

namespace zephrin::file_tree {

gui::LayoutId RemScope::request_layout(gui::Window& window, gui::App&) {
    gui::Window::ElementScope scope = window.element_scope();
    scope.rem_size = rem_size_;
    scope_ = std::make_shared<const gui::Window::ElementScope>(std::move(scope));
    gui::LayoutStyle style;
    style.size = {gui::length(gui::fraction(1.f)), gui::length(gui::fraction(1.f))};
    return window.layout_engine().request_layout(style, {});
}

void RemScope::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    window.in_element_scope(*scope_, false, [&] {
        gui::LayoutId root = content_.request_layout(window, app);
        window.layout_engine().compute_layout(root,
                                              {gui::AvailableSpace::definite(bounds.size.width),
                                               gui::AvailableSpace::definite(bounds.size.height)},
                                              rem_size_);
        content_bounds_ = window.layout_engine().layout_bounds(root);
        // A separate root's layout knows nothing of where this element stands, so the box's origin
        // replaces the computed one.
        content_bounds_.origin = bounds.origin;
        content_.prepaint(content_bounds_, window, app);
    });
}

void RemScope::paint(gui::Bounds<>, gui::Window& window, gui::App& app) {
    window.in_element_scope(*scope_, false, [&] { content_.paint(content_bounds_, window, app); });
}

}  // namespace zephrin::file_tree
