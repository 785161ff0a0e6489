#include "gui/element/anchored.h"

namespace gui {
namespace {

// Hands an overlay's child to the window for this frame without giving it away, so the tree
// that holds it (e.g. a cached view's) can be painted again next frame. The window paints its
// deferred elements before the frame's tree is dropped.
class Borrowed final : public Element {
public:
    explicit Borrowed(AnyElement* target) : target_(target) {}
    LayoutId request_layout(Window& window, App& app) override {
        return target_->request_layout(window, app);
    }
    void prepaint(Bounds<> bounds, Window& window, App& app) override {
        target_->prepaint(bounds, window, app);
    }
    void paint(Bounds<> bounds, Window& window, App& app) override {
        target_->paint(bounds, window, app);
    }
    std::string debug_name() const override { return {}; }

private:
    AnyElement* target_;
};

}  // namespace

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
    window.defer_draw_anchored(AnyElement(Borrowed(&child_)), anchor, corner_, margin_, priority_);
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
    window.defer_draw_laid_out(AnyElement(Borrowed(&child_)), bounds, priority_);
}

void Deferred::paint(Bounds<>, Window&, App&) {}

}  // namespace gui
