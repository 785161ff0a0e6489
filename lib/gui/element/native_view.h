#pragma once

// Shows a native child view (an OS view, such as a web page's) at this element's bounds. Each
// frame it records the view's region with the window, which afterwards places the view there,
// cuts out what overlays cover and hides it in frames where the element is not painted.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/element/element.h"
#include "gui/input/focus_handle.h"
#include "gui/layout/style.h"
#include "gui/platform/native_view.h"

namespace gui {

// The element `native_view(view)` builds: a leaf laid out like a canvas.
class NativeViewElement final : public Element {
public:
    explicit NativeViewElement(std::shared_ptr<NativeChildView> view) : view_(std::move(view)) {}

    NativeViewElement&& style(LayoutStyle s) && {
        layout_ = std::move(s);
        return std::move(*this);
    }
    NativeViewElement&& size_full() && {
        layout_.size = {length(fraction(1)), length(fraction(1))};
        return std::move(*this);
    }
    NativeViewElement&& absolute_fill() && {
        layout_.position = Position::Absolute;
        layout_.inset = Edges<Length>::all(length(px(0)));
        return std::move(*this);
    }
    // The owner's own condition for the view counting as stepped aside (a still image of the
    // view that must be ready first), on top of the view's.
    NativeViewElement&& ready(std::function<bool()> check) && {
        ready_ = std::move(check);
        return std::move(*this);
    }
    // The handle the window focuses when the view takes keyboard focus; focusing anything else
    // takes keyboard focus back from the view.
    NativeViewElement&& track_focus(const FocusHandle& focus) && {
        focus_ = focus.downgrade();
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "native_view"; }

private:
    std::shared_ptr<NativeChildView> view_;
    LayoutStyle layout_;
    std::function<bool()> ready_;
    std::optional<WeakFocusHandle> focus_;
};

inline NativeViewElement native_view(std::shared_ptr<NativeChildView> view) {
    return NativeViewElement(std::move(view));
}

}  // namespace gui
