/*
 * Passes each frame phase on to the wrapped child, and during prepaint gives the window the
 * tooltip's bounds before the child prepaints.
 */
#include "gui/element/tooltip_host.h"

#include "gui/window/window.h"

namespace gui {

LayoutId TooltipHost::request_layout(Window& window, App& app) {
    return child_.request_layout(window, app);
}

void TooltipHost::prepaint(Bounds<> bounds, Window& window, App& app) {
    window.set_tooltip_bounds(bounds);
    child_.prepaint(bounds, window, app);
}

void TooltipHost::paint(Bounds<> bounds, Window& window, App& app) {
    child_.paint(bounds, window, app);
}

}  // namespace gui
