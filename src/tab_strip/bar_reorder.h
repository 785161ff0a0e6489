#pragma once

// The horizontal tab bar's model: which tabs it shows, how much of each slot fits, and the live
// reorder of a dragged slot. While a slot is dragged along the bar the others make room for it;
// its pinned or unpinned segment bounds where it may go, and a neighbour swaps only once the
// dragged slot's edge passed its centre by the hysteresis. One `MoveTab` at the drop moves the
// tab in the window model.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "gui/core/geometry.h"
#include "tab_strip/events.h"
#include "workbench/workbench.h"

namespace zephrin::tab_strip {

// The tabs of the bar in order: those of the active workspace (or of none) that are not closed
// to the bar and not stale unless active; and how many pinned tabs lead it.
struct BarTabs {
    std::vector<uint32_t> ids;
    size_t pinned{0};
};
BarTabs bar_tabs(const workbench::Workbench& wb);

// How much of a slot fits: 0 everything, 1 without the close control, 2 the icon alone. From the
// bar's width as painted last (not positive before the first paint) and the rem size.
uint8_t bar_slot_class(size_t slots, size_t pinned, float bar_width, float rem);

// Where the bar is and how far its content is scrolled (0 or negative), in window pixels.
struct BarBounds {
    gui::Bounds<> bounds;
    float scroll_x{0};
};

struct BarReorder {
    std::vector<uint32_t> start_order;
    std::vector<uint32_t> order;
    std::map<uint32_t, gui::Size<>> slot_sizes;
    // The pointer is within the bar's reorder zone.
    bool inside{true};
    // The dragged tab may take an index in [min_index, end_index).
    size_t min_index{0};
    size_t end_index{0};
    // The first slot after the pinned ones; `group_gap` stands before it.
    size_t gap_index{0};
    gui::Point<> grab;
    // The first slot's x in content coordinates, and the y the slots stand at.
    gui::Point<> start;
    gui::Point<> drag_pos;
    uint32_t dragged{0};
    float group_gap{11};
    float gap{2};
    float hysteresis{6};
    // The bar lies in the upper half of the window: leaving it means moving below it.
    bool edge_flag{true};
    bool settling{false};
};

// The reorder of a drag of `dragged` starting over a bar of `tabs`, each slot `sizes` big; the
// pointer grabbed the slot at `grab`, the first slot stands at `start`.
BarReorder start_bar_reorder(const BarTabs& tabs, std::map<uint32_t, gui::Size<>> sizes,
                             uint32_t dragged, gui::Point<> grab, gui::Point<> start, float rem,
                             bool edge_flag);

// The dragged slot's left edge in content coordinates for a pointer at `pointer_x`: where the
// pointer holds it, kept between the first slot's start and the end of the last slot or of the
// visible bar.
float tab_reorder_slot_x(const BarReorder& reorder, const BarBounds& bar, float pointer_x);

// Updates `inside` and the live order for the pointer at `pointer`.
void tab_reorder_target(BarReorder& reorder, const BarBounds& bar, gui::Point<> pointer);

// The drop at `pointer`: the move of the dragged tab beside its new neighbour, none when it was
// let go outside the bar or where it started.
std::optional<event::MoveTab> tab_reorder_drop(BarReorder& reorder, const BarBounds& bar,
                                               gui::Point<> pointer);

// What the sidebar knows of each tab of this window while a tab is dragged: its pane group
// (`PaneGroup::uid`) and whether it is pinned. A dragged tab is accepted only when this map has it
// with the pane group the drag carries, so a tab of another window never drops here.
struct DraggedTabEntry {
    uint64_t group{0};
    bool pinned{false};
};
using TabDragMap = std::map<uint32_t, DraggedTabEntry>;
TabDragMap tab_drag_map(const workbench::Workbench& wb);

// Whether the tab `dragged` of pane group `group` may drop beside the row of `row`: not on its own
// row, and only beside a row of its own pinned state (a row the map lacks counts as unpinned).
bool can_drop_tab_on_row(const TabDragMap& map, uint32_t row, uint32_t dragged, uint64_t group);

// Whether it may drop on the "Earlier today" header, which sends it to the inactive rows: only an
// unpinned tab.
bool can_drop_tab_on_section(const TabDragMap& map, uint32_t dragged, uint64_t group);

}  // namespace zephrin::tab_strip
