/*
 * Layout reserves a childless box from the element's style, and paint then pushes a region tying
 * the view to that box, the current clip and a readiness check.
 */
#include "gui/element/native_view.h"

#include "gui/window/window.h"

namespace gui {

LayoutId NativeViewElement::request_layout(Window& window, App&) {
    return window.layout_engine().request_layout(layout_, {});
}

void NativeViewElement::paint(Bounds<> bounds, Window& window, App&) {
    if (!view_)
        return;
    NativeRegion region;
    region.view = view_;
    region.bounds = bounds;
    region.focus = focus_;
    if (auto mask = window.content_mask())
        region.clip = mask->bounds;
    // Ready once the view has stepped aside as last asked, and the owner agrees.
    std::weak_ptr<NativeView> platform_view;
    // The aliasing pointer shares view_'s ownership, so the weak copy held by the check expires
    // with the view instead of keeping it alive.
    if (NativeView* as_platform = view_ ? view_->as_native_view() : nullptr)
        platform_view = std::shared_ptr<NativeView>(view_, as_platform);
    region.ready = [platform_view, owner = ready_] {
        auto view = platform_view.lock();
        // An expired view, or one without the platform interface, passes here and leaves the
        // answer to the owner's check.
        if (view && !view->stepped_aside())
            return false;
        return !owner || owner();
    };
    window.push_native_region(std::move(region));
}

}  // namespace gui
