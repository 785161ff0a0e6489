/*
 * Filters the window's tabs into bar slots and keeps a dragged slot's live order while the pointer
 * moves. A drag begins with start_bar_reorder, which fixes the segment and the gaps;
 * tab_reorder_target then changes the order in place for each pointer, with tab_reorder_slot_x
 * giving the slot's position, and tab_reorder_drop runs it once more before it derives the move.
 * The workbench is only read here. Sidebar drops are decided separately, from the map that
 * tab_drag_map takes.
 */
#include "tab_strip/bar_reorder.h"

#include <algorithm>

namespace zephrin::tab_strip {
namespace {

// An id without a recorded size takes no room, though its gap still counts.
float slot_width(const BarReorder& r, uint32_t id) {
    auto it = r.slot_sizes.find(id);
    return it == r.slot_sizes.end() ? 0.f : it->second.width;
}

// The gap after slot `j`: the slot gap, and the group gap where the unpinned tabs begin.
float gap_after(const BarReorder& r, size_t j) {
    // With two of four tabs pinned at a 16 px rem, slot 1 is followed by 2 + 11 = 13 px and the
    // others by 2; with none or all pinned the group gap never applies.
    return r.gap + (j + 1 == r.gap_index && j + 1 < r.order.size() ? r.group_gap : 0.f);
}

bool left_bar(const BarReorder& r, const BarBounds& bar, float y) {
    const auto& b = bar.bounds;
    return r.edge_flag ? y > b.origin.y + b.size.height : y < b.origin.y;
}

}  // namespace

BarTabs bar_tabs(const workbench::Workbench& wb) {
    BarTabs out;
    bool leading = true;
    for (const auto& t : wb.tabs) {
        if (t.workspace && t.workspace != wb.active_workspace)
            continue;
        if (t.bar_closed || (t.stale && t.id != wb.active_tab))
            continue;
        out.ids.push_back(t.id);
        // A pinned tab behind an unpinned one is shown but not counted, so `pinned` stays the
        // length of the leading run.
        leading = leading && t.pinned;
        if (leading)
            ++out.pinned;
    }
    return out;
}

uint8_t bar_slot_class(size_t slots, size_t pinned, float bar_width, float rem) {
    if (slots == 0 || !(bar_width > 0))
        return 0;
    // Four slots in 406 px at a 16 px rem: 6 px of gaps leave 100 px each, exactly the first
    // limit.
    float gaps = 0.125f * rem * static_cast<float>(slots - 1);
    if (pinned > 0 && pinned < slots)
        gaps += 0.6875f * rem;
    const float per_slot = (bar_width - gaps) / static_cast<float>(slots);
    if (per_slot >= 6.25f * rem)
        return 0;
    return per_slot >= 4.375f * rem ? 1 : 2;
}

BarReorder start_bar_reorder(const BarTabs& tabs, std::map<uint32_t, gui::Size<>> sizes,
                             uint32_t dragged, gui::Point<> grab, gui::Point<> start, float rem,
                             bool edge_flag) {
    BarReorder r;
    r.start_order = r.order = tabs.ids;
    r.slot_sizes = std::move(sizes);
    r.dragged = dragged;
    r.grab = grab;
    r.start = start;
    r.drag_pos = start;
    r.gap_index = tabs.pinned;
    r.group_gap = 0.6875f * rem;
    r.gap = 0.125f * rem;
    r.hysteresis = 0.375f * rem;
    r.edge_flag = edge_flag;
    // An id that is not in the bar gets index size(), so it falls to the unpinned segment, and
    // tab_reorder_target later leaves the order alone.
    auto at = std::find(tabs.ids.begin(), tabs.ids.end(), dragged);
    const auto index = static_cast<size_t>(at - tabs.ids.begin());
    if (index < tabs.pinned) {
        r.min_index = 0;
        r.end_index = tabs.pinned;
    } else {
        r.min_index = tabs.pinned;
        r.end_index = tabs.ids.size();
    }
    return r;
}

float tab_reorder_slot_x(const BarReorder& r, const BarBounds& bar, float pointer_x) {
    float end = r.start.x;
    for (size_t j = 0; j < r.order.size(); ++j)
        end += slot_width(r, r.order[j]) + gap_after(r, j);
    // The last slot added a plain gap that nothing follows.
    if (!r.order.empty())
        end -= r.gap;
    const float visible_right = bar.bounds.size.width - bar.scroll_x;
    const float visible_left = -bar.scroll_x;
    const float upper = std::min(visible_right, end) - slot_width(r, r.dragged);
    const float lower = std::max(r.start.x, visible_left);
    // From window to content coordinates: scroll_x is zero or negative, so subtracting it adds
    // what is scrolled away on the left.
    const float desired = pointer_x - r.grab.x - bar.bounds.origin.x - bar.scroll_x;
    // A bar narrower than the slot turns the range inside out; the left limit wins then.
    if (upper < lower)
        return lower;
    return std::max(lower, std::min(desired, upper));
}

void tab_reorder_target(BarReorder& r, const BarBounds& bar, gui::Point<> pointer) {
    if (left_bar(r, bar, pointer.y)) {
        r.inside = false;
        r.order = r.start_order;
        return;
    }
    r.inside = true;
    auto at = std::find(r.order.begin(), r.order.end(), r.dragged);
    if (at == r.order.end() || r.end_index == 0)
        return;
    const auto i = static_cast<size_t>(at - r.order.begin());
    const float x = tab_reorder_slot_x(r, bar, pointer.x);
    const float w = slot_width(r, r.dragged);
    // Centres come from the order as it stands, and the farthest neighbour passed wins, so one
    // fast pointer move can cross several slots.
    size_t target = i;
    float edge = r.start.x;
    for (size_t j = 0; j < r.order.size(); ++j) {
        const float wj = slot_width(r, r.order[j]);
        const float centre = edge + wj * 0.5f;
        if (j < i && x < centre - r.hysteresis)
            target = std::min(target, j);
        if (j > i && x + w > centre + r.hysteresis)
            target = std::max(target, j);
        edge += wj + gap_after(r, j);
    }
    target = std::clamp(target, r.min_index, r.end_index - 1);
    if (target == i)
        return;
    // The insertion counts in the list without the dragged id: moving index 0 to 2 in 1, 2, 3, 4
    // gives 2, 3, 1, 4.
    r.order.erase(r.order.begin() + static_cast<std::ptrdiff_t>(i));
    r.order.insert(r.order.begin() + static_cast<std::ptrdiff_t>(target), r.dragged);
}

std::optional<event::MoveTab> tab_reorder_drop(BarReorder& r, const BarBounds& bar,
                                               gui::Point<> pointer) {
    tab_reorder_target(r, bar, pointer);
    if (!r.inside || r.order == r.start_order)
        return std::nullopt;
    auto at = std::find(r.order.begin(), r.order.end(), r.dragged);
    if (at == r.order.end())
        return std::nullopt;
    if (at + 1 != r.order.end())
        return event::MoveTab{MoveMode::BesideTab, false, *(at + 1), r.dragged};
    if (at != r.order.begin())
        return event::MoveTab{MoveMode::BesideTab, true, *(at - 1), r.dragged};
    return std::nullopt;
}

TabDragMap tab_drag_map(const workbench::Workbench& wb) {
    TabDragMap map;
    for (const auto& t : wb.tabs)
        map[t.id] = {t.pane_group ? t.pane_group->uid() : 0, t.pinned};
    return map;
}

namespace {

const DraggedTabEntry* known_drag(const TabDragMap& map, uint32_t dragged, uint64_t group) {
    auto it = map.find(dragged);
    // The pointer leads into the map and lasts only as long as that entry.
    return it != map.end() && it->second.group == group ? &it->second : nullptr;
}

}  // namespace

bool can_drop_tab_on_row(const TabDragMap& map, uint32_t row, uint32_t dragged, uint64_t group) {
    if (dragged == row)
        return false;
    const DraggedTabEntry* d = known_drag(map, dragged, group);
    if (!d)
        return false;
    auto r = map.find(row);
    return r != map.end() ? r->second.pinned == d->pinned : !d->pinned;
}

bool can_drop_tab_on_section(const TabDragMap& map, uint32_t dragged, uint64_t group) {
    const DraggedTabEntry* d = known_drag(map, dragged, group);
    return d && !d->pinned;
}

}  // namespace zephrin::tab_strip
