/*
 * Answers the two geometric questions behind submenu aim with plain arithmetic and no state.
 */
#include "components/menu/aim.h"

namespace zephrin::components::menu {

bool contains_inclusive(gui::Bounds<> b, gui::Point<> p) {
    return !(p.x < b.origin.x || p.x > b.origin.x + b.size.width || p.y < b.origin.y ||
             p.y > b.origin.y + b.size.height);
}

bool is_aiming(std::optional<gui::Bounds<>> submenu, std::optional<gui::Point<>> last,
               gui::Point<> p) {
    if (!submenu || !last)
        return false;
    const gui::Bounds<>& s = *submenu;
    gui::Point<> l = *last;
    float edge = 0;
    if (s.origin.x >= l.x) {
        edge = s.origin.x;
    } else if (s.origin.x + s.size.width <= l.x) {
        edge = s.origin.x + s.size.width;
    } else {
        return false;
    }
    gui::Point<> a{edge, s.origin.y};
    gui::Point<> b{edge, s.origin.y + s.size.height};
    // Each value is a cross product telling on which side of one triangle side p lies; inside, no
    // two signs differ. With last (50, 50), a submenu edge at x 100 from y 0 to 100 and p (60,
    // 50), they are 500, 4000 and 500. For p (40, 50) the first is -500, so p is outside. Zero
    // means on the side's line and counts as neither sign.
    float d1 = (a.x - l.x) * (p.y - l.y) - (a.y - l.y) * (p.x - l.x);
    float d2 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    float d3 = (l.x - b.x) * (p.y - b.y) - (l.y - b.y) * (p.x - b.x);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

}  // namespace zephrin::components::menu
