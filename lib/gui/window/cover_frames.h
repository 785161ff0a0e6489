#pragma once

// Native child views (OS views laid over the window's drawing) always show above it, so an
// overlay over one would be hidden. Each frame, overlays record what they cover and native views
// record their region with a readiness check; after paint the window tells every native view
// which parts are covered so it can step aside and stop taking input there. Overlays draw
// transparent until every native view reports it stepped aside.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/core/geometry.h"
#include "gui/input/focus_handle.h"
#include "gui/platform/native_view.h"

namespace gui {

struct NativeRegion {
    std::weak_ptr<NativeChildView> view;
    Bounds<> bounds;
    // Whether the view has stepped aside as asked; a missing check or a released view is ready.
    std::function<bool()> ready;
    // The focus handle of the element showing the view: focused when the view takes keyboard
    // focus, and the view gives keyboard focus back when the window's focus leaves it.
    std::optional<WeakFocusHandle> focus;
    // The content mask the element painted in (a scrolled or clipping ancestor): the view shows
    // and takes input only inside it, as the window's own drawing would.
    std::optional<Bounds<>> clip;

    bool is_ready() const {
        if (view.expired() || !ready)
            return true;
        return ready();
    }
};

// One frame's record: overlays push what they cover and native views their regions while the
// frame paints. Readiness checks ask the regions of the last completed frame.
// The parts of `region` outside `clip`, as at most four bands (all of it when they do not
// overlap): what a view clipped to `clip` leaves to the window's drawing.
std::vector<Bounds<>> outside_of(Bounds<> region, Bounds<> clip);

struct CoverFrames {
    std::vector<Bounds<>> frames;
    bool full_cover{false};
    std::vector<NativeRegion> regions;

    // True when every region (or every region intersecting `rect`) is ready. Touching edges do not
    // intersect. The remaining checks are not asked once one says no.
    bool all_ready(std::optional<Bounds<>> rect) const {
        for (const auto& r : regions) {
            if (rect && !r.bounds.intersects(*rect))
                continue;
            if (!r.is_ready())
                return false;
        }
        return true;
    }
};

}  // namespace gui
