#include "gui/element/animated_canvas.h"

#include "gui/window/window.h"

namespace gui {

LayoutId AnimatedCanvas::request_layout(Window& window, App&) {
    return window.layout_engine().request_layout(layout_, {});
}

void AnimatedCanvas::paint(Bounds<> bounds, Window& window, App& app) {
    auto& start = window.element_state<State>().start;
    TimePoint now = app.now();
    if (!start)
        start = now;
    if (paint_)
        paint_(bounds, now - *start, window, app);
    // The next display frame paints again; a frame nobody else asked for keeps the view's tree.
    window.request_animation_frame();
}

}  // namespace gui
