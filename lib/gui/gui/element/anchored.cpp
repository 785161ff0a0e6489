#include "gui/element/anchored.h"

namespace gui {

LayoutId Anchored::request_layout(Window& window, App&) {
    // The child gets its own layout when the window draws it; here only a zero-size anchor box.
    LayoutStyle style;
    style.position = Position::Absolute;
    return window.layout_engine().request_layout(style, {});
}

void Anchored::prepaint(Bounds<> bounds, Window& window, App&) {
    if (!child_)
        return;
    Point<> anchor = position_ ? *position_ : bounds.origin + offset_;
    window.defer_draw_anchored(std::move(child_), anchor, corner_, margin_, priority_);
}

void Anchored::paint(Bounds<>, Window&, App&) {}

LayoutId Deferred::request_layout(Window& window, App& app) {
    if (!child_)
        return window.layout_engine().request_layout({}, {});
    return child_.request_layout(window, app);
}

void Deferred::prepaint(Bounds<> bounds, Window& window, App&) {
    if (!child_)
        return;
    window.defer_draw_laid_out(std::move(child_), bounds, priority_);
}

void Deferred::paint(Bounds<>, Window&, App&) {}

}  // namespace gui
