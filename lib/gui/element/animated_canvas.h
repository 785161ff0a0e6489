#pragma once

// A paint-only element that paints anew on every display frame while it is shown, without its
// view rendering again: each frame its callback gets the time since the element first painted
// and rebuilds what it draws from it (a path, a stroke travelling along an outline). Inside a
// cached view the view's tree is kept and only this paint runs per frame.

#include <functional>
#include <optional>
#include <string>

#include "gui/element/element.h"
#include "gui/element/element_id.h"
#include "gui/executor/dispatcher.h"
#include "gui/layout/style.h"

namespace gui {

class AnimatedCanvas final : public Element {
public:
    using PaintFn = std::function<void(Bounds<>, Duration elapsed, Window&, App&)>;
    // The id keeps the start time across frames and renders.
    AnimatedCanvas(ElementId id, PaintFn paint) : id_(std::move(id)), paint_(std::move(paint)) {}

    AnimatedCanvas&& style(LayoutStyle s) && {
        layout_ = std::move(s);
        return std::move(*this);
    }
    AnimatedCanvas&& size_full() && {
        layout_.size = {length(fraction(1)), length(fraction(1))};
        return std::move(*this);
    }
    AnimatedCanvas&& absolute_fill() && {
        layout_.position = Position::Absolute;
        layout_.inset = Edges<Length>::all(length(px(0)));
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "animated-canvas"; }

private:
    struct State {
        std::optional<TimePoint> start;
    };
    std::optional<ElementId> id_;
    PaintFn paint_;
    LayoutStyle layout_;
};

inline AnimatedCanvas animated_canvas(ElementId id, AnimatedCanvas::PaintFn paint) {
    return AnimatedCanvas(std::move(id), std::move(paint));
}

}  // namespace gui
