#pragma once

// Anchored overlays: a child drawn above the window (deferred), with one of its corners at a
// point, kept inside the window by a margin. The point is either absolute (window coordinates)
// or an offset from where the anchored element itself sits in its parent's layout, a zero-size
// box that takes no space.

#include <optional>

#include "gui/element/element.h"
#include "gui/window/window.h"

namespace gui {

inline constexpr Pixels kAnchoredMargin = 4;
inline constexpr int kAnchoredPriority = 1;

class Anchored final : public Element {
public:
    Anchored&& anchor(AnchorCorner corner) && {
        corner_ = corner;
        return std::move(*this);
    }
    // An absolute anchor point in window coordinates.
    Anchored&& position(Point<> p) && {
        position_ = p;
        return std::move(*this);
    }
    // Moves the anchor point from the element's own place in the layout.
    Anchored&& offset(Point<> o) && {
        offset_ = o;
        return std::move(*this);
    }
    Anchored&& margin(Pixels m) && {
        margin_ = m;
        return std::move(*this);
    }
    Anchored&& priority(int p) && {
        priority_ = p;
        return std::move(*this);
    }
    Anchored&& child(AnyElement e) && {
        child_ = std::move(e);
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "anchored"; }

private:
    AnchorCorner corner_{AnchorCorner::TopLeft};
    std::optional<Point<>> position_;
    Point<> offset_;
    Pixels margin_{kAnchoredMargin};
    int priority_{kAnchoredPriority};
    AnyElement child_;
};

inline Anchored anchored() {
    return Anchored();
}

// Takes its place in the layout like its child, but paints after the main tree, above it, in
// order of priority (higher on top).
class Deferred final : public Element {
public:
    explicit Deferred(AnyElement child) : child_(std::move(child)) {}
    Deferred&& priority(int p) && {
        priority_ = p;
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "deferred"; }

private:
    AnyElement child_;
    int priority_{0};
};

inline Deferred deferred(AnyElement child) {
    return Deferred(std::move(child));
}

}  // namespace gui
