/*
 * Splits what a clip leaves of a rectangle into bands that never overlap: those above and below
 * take the full width, those at the sides only the height of the overlap.
 */
#include "gui/window/cover_frames.h"

namespace gui {

std::vector<Bounds<>> outside_of(Bounds<> region, Bounds<> clip) {
    if (!region.intersects(clip))
        return {region};
    Bounds<> in = region.intersect(clip);
    std::vector<Bounds<>> out;
    // Strict comparisons keep empty bands out where edges coincide.
    if (in.top() > region.top())
        out.push_back({region.origin, {region.size.width, in.top() - region.top()}});
    if (in.bottom() < region.bottom())
        out.push_back(
            {{region.left(), in.bottom()}, {region.size.width, region.bottom() - in.bottom()}});
    if (in.left() > region.left())
        out.push_back({{region.left(), in.top()}, {in.left() - region.left(), in.size.height}});
    if (in.right() < region.right())
        out.push_back({{in.right(), in.top()}, {region.right() - in.right(), in.size.height}});
    return out;
}

}  // namespace gui
