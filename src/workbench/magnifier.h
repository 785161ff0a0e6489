#pragma once

// A row of equal items that grows near the pointer, like a dock: the item under the pointer up to
// a quarter larger, its neighbours less, nothing beyond one and a half items away. The point of
// magnification and its strength follow their targets smoothly, so the growth glides with the
// pointer and fades where the pointer left. The workspace colour row and the rail's tiles use it.

#include <cstddef>
#include <variant>
#include <vector>

#include "gui/core/geometry.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::workbench {

namespace magnifier_target {
struct None {};
// A pointer in window coordinates.
struct Pointer {
    float x{0};
    float y{0};
};
// A fixed item, magnified fully.
struct Index {
    size_t index{0};
};
}  // namespace magnifier_target
using MagnifierTarget =
    std::variant<magnifier_target::None, magnifier_target::Pointer, magnifier_target::Index>;

struct Magnifier {
    gui::TimePoint last_frame{};
    // The row as painted last, in window pixels.
    gui::Bounds<> bounds{};
    // Item size and gap in pixels at a 16 px rem.
    float item_size{18};
    float gap{44.f / 7.f};
    // Smoothed point of magnification along the unmagnified row (0 at the first item's start).
    float position{0};
    // Smoothed strength, 0 to 1.
    float magnitude{0};
    // Left to right and centred in its bounds; otherwise top to bottom from the top edge.
    bool horizontal{true};
    bool settled{true};

    // One scale factor per item (1 to 1.25), after one smoothing step toward `target`. While
    // `settled` is false afterwards, the row should draw another frame.
    std::vector<float> scales(const MagnifierTarget& target, size_t count, float rem,
                              gui::TimePoint now);

    // At rest: no growth and nothing moving, so pointer moves outside need no redraw.
    bool at_rest() const { return settled && magnitude == 0; }
    // The pointer lies within the painted row, edges included.
    bool contains(gui::Point<> p) const;
};

}  // namespace zephrin::workbench
