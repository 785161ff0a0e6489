/*
 * Keeps the panes of a window as a binary tree, with panes as leaves and splits as inner nodes
 * that store an axis and the first child's share. The layout_ functions are mostly recursive walks
 * over a node; the operations on a Layout use them to find a place, rebuild the tree there and
 * keep the active pane and next id in step. Sizes are not stored: layout_compute_bounds derives
 * rectangles from the ratios and minimum sizes, and drag_divider and neighbour_pane work from such
 * rectangles. Pane ids must be unique within a tree, and new ids come from next_id.
 */
#include "layout/split_tree.h"

#include <algorithm>
#include <cmath>

namespace zephrin::layout {
namespace {

const PaneMinSizes& no_minimums() {
    static const PaneMinSizes empty;
    return empty;
}

// The axis names the direction of the divider line: a vertical one puts the children side by side,
// so width is what they divide.
float along(const Rect& r, Axis axis) {
    return axis == Axis::Vertical ? r.width : r.height;
}

Axis axis_of(PaneSide side) {
    return side == PaneSide::Left || side == PaneSide::Right ? Axis::Vertical : Axis::Horizontal;
}

bool new_pane_first(PaneSide side) {
    return side == PaneSide::Left || side == PaneSide::Up;
}

// Follows the one child that shares a pane with `sibling` while exactly one does.
LayoutNode* find_anchor(LayoutNode& node, const LayoutNode& sibling) {
    LayoutNode* n = &node;
    while (auto* split = std::get_if<SplitNode>(&n->node)) {
        bool a = layout_shares_pane(*split->first, sibling);
        bool b = layout_shares_pane(*split->second, sibling);
        // Both sides sharing panes means the sibling's panes are now spread over this node, which
        // makes it the smallest subtree holding them all. Neither side sharing leaves nothing to
        // follow.
        if (a == b)
            break;
        n = a ? &*split->first : &*split->second;
    }
    return n;
}

}  // namespace

// Pane 1 is the only and active pane, so the next free id is 2.
Layout fresh_layout() {
    return Layout{LayoutNode{PaneNode{1}}, 1, 2};
}

// Panes absent from `mins` get the general minimum, and a listed size below that is raised to it.
float layout_min_extent(const LayoutNode& node, Axis axis, const PaneMinSizes& mins) {
    if (const auto* pane = std::get_if<PaneNode>(&node.node)) {
        auto it = mins.find(pane->id);
        if (it == mins.end())
            return kMinPaneExtent;
        return std::max(kMinPaneExtent,
                        axis == Axis::Vertical ? it->second.width : it->second.height);
    }
    const auto& split = std::get<SplitNode>(node.node);
    float a = layout_min_extent(*split.first, axis, mins);
    float b = layout_min_extent(*split.second, axis, mins);
    // Along the split's own axis the children and the divider add up; across it they share the
    // extent, so the more demanding child decides.
    return split.axis == axis ? a + b + kDividerThickness : std::max(a, b);
}

// Returns the first child's extent; the second gets the rest of `available`, which excludes the
// divider.
float layout_split_extent(const LayoutNode& first, const LayoutNode& second, Axis axis,
                          const PaneMinSizes& mins, float available, float ratio) {
    float d = layout_min_extent(first, axis, mins);
    float e = layout_min_extent(second, axis, mins);
    // This test also ensures that the clamp's lower bound does not exceed its upper one. With 1000
    // available, a ratio of 0.2 and minimums of 300 each, the wanted 200 becomes 300.
    if (available >= d + e)
        return std::clamp(available * ratio, d, available - e);
    // Side by side and too narrow, the children shrink in proportion to their minimums: 400
    // available for minimums of 300 and 500 gives the first 150.
    if (axis == Axis::Vertical)
        return available * d / (d + e);
    // A stacked split that cannot honour the contents' own minimums still honours the plain
    // pane minimum, so a terminal above a chat keeps its stored share within those limits.
    d = layout_min_extent(first, axis, no_minimums());
    e = layout_min_extent(second, axis, no_minimums());
    if (available >= d + e)
        return std::clamp(available * ratio, d, available - e);
    return available * d / (d + e);
}

// Appends to `out` without clearing it. Panes come in tree order, and a divider follows those of
// its children, so the root's is last.
void layout_compute_bounds(const LayoutNode& node, Rect rect, const PaneMinSizes& mins,
                           LayoutBounds& out) {
    if (const auto* pane = std::get_if<PaneNode>(&node.node)) {
        out.panes.push_back({pane->id, rect});
        return;
    }
    const auto& split = std::get<SplitNode>(node.node);
    float extent = along(rect, split.axis);
    // A rectangle thinner than a divider goes to the divider entirely, which leaves zero rather
    // than a negative extent for the children.
    float thickness = std::min(extent, kDividerThickness);
    float available = extent - thickness;
    float f =
        layout_split_extent(*split.first, *split.second, split.axis, mins, available, split.ratio);
    Rect first = rect;
    Rect second = rect;
    Rect divider = rect;
    if (split.axis == Axis::Vertical) {
        first.width = f;
        second.x = rect.x + thickness + f;
        second.width = available - f;
        divider.x = rect.x + f;
        divider.width = thickness;
    } else {
        first.height = f;
        second.y = rect.y + thickness + f;
        second.height = available - f;
        divider.y = rect.y + f;
        divider.height = thickness;
    }
    layout_compute_bounds(*split.first, first, mins, out);
    layout_compute_bounds(*split.second, second, mins, out);
    // The whole split's rectangle goes along with the divider because drag_divider needs it to
    // turn a position into a ratio.
    out.dividers.push_back({split.id, divider, rect, split.axis});
}

LayoutNode layout_new_split(uint32_t id, Axis axis, LayoutNode first, LayoutNode second,
                            float ratio) {
    return LayoutNode{SplitNode{id, axis, ratio, std::move(first), std::move(second)}};
}

// A pane and a split can carry the same number, as split_active gives both the same one, so
// `split` tells which kind is wanted.
const LayoutNode* layout_find_node(const LayoutNode& node, uint32_t id, bool split) {
    if (const auto* pane = std::get_if<PaneNode>(&node.node))
        return !split && pane->id == id ? &node : nullptr;
    const auto& s = std::get<SplitNode>(node.node);
    if (split && s.id == id)
        return &node;
    if (const auto* found = layout_find_node(*s.first, id, split))
        return found;
    return layout_find_node(*s.second, id, split);
}

LayoutNode* layout_find_node(LayoutNode& node, uint32_t id, bool split) {
    // The const version does the search; casting const away is valid because the caller passed in
    // a mutable node.
    return const_cast<LayoutNode*>(layout_find_node(std::as_const(node), id, split));
}

bool layout_contains_pane(const LayoutNode& node, uint32_t pane) {
    return layout_find_node(node, pane, false) != nullptr;
}

bool layout_shares_pane(const LayoutNode& a, const LayoutNode& b) {
    if (const auto* pane = std::get_if<PaneNode>(&a.node))
        return layout_contains_pane(b, pane->id);
    const auto& s = std::get<SplitNode>(a.node);
    return layout_shares_pane(*s.first, b) || layout_shares_pane(*s.second, b);
}

// Lists the first child before the second, so panes come out left to right and top to bottom
// within each split. auto_layout_tree relies on this to keep their order.
void layout_pane_ids(const LayoutNode& node, std::vector<uint32_t>& out) {
    if (const auto* pane = std::get_if<PaneNode>(&node.node)) {
        out.push_back(pane->id);
        return;
    }
    const auto& s = std::get<SplitNode>(node.node);
    layout_pane_ids(*s.first, out);
    layout_pane_ids(*s.second, out);
}

std::vector<uint32_t> layout_pane_ids(const std::optional<LayoutNode>& root) {
    std::vector<uint32_t> out;
    if (root)
        layout_pane_ids(*root, out);
    return out;
}

uint32_t layout_first_pane(const LayoutNode& node) {
    const LayoutNode* n = &node;
    while (const auto* s = std::get_if<SplitNode>(&n->node))
        n = &*s->first;
    return std::get<PaneNode>(n->node).id;
}

// Consumes the tree and returns what is left, or nullopt when nothing is. A split that loses one
// child is replaced by the other, and its id and ratio go with it: removing 2 from 1 | (2 | 3)
// leaves 1 | 3.
std::optional<LayoutNode> layout_remove_pane(LayoutNode node, uint32_t pane) {
    if (const auto* p = std::get_if<PaneNode>(&node.node)) {
        if (p->id == pane)
            return std::nullopt;
        return node;
    }
    auto& s = std::get<SplitNode>(node.node);
    auto first = layout::layout_remove_pane(std::move(*s.first), pane);
    auto second = layout::layout_remove_pane(std::move(*s.second), pane);
    if (first && second)
        return layout_new_split(s.id, s.axis, std::move(*first), std::move(*second), s.ratio);
    if (first)
        return first;
    return second;
}

void layout_swap_pane_ids(LayoutNode& node, uint32_t a, uint32_t b) {
    if (auto* p = std::get_if<PaneNode>(&node.node)) {
        // The else matters: a pane just renamed to `b` must not be turned back. If only one of the
        // two ids is in the tree, that pane simply takes the other id.
        if (p->id == a)
            p->id = b;
        else if (p->id == b)
            p->id = a;
        return;
    }
    auto& s = std::get<SplitNode>(node.node);
    layout_swap_pane_ids(*s.first, a, b);
    layout_swap_pane_ids(*s.second, a, b);
}

// Numbers each split before its children but records pairs of old and new ids for panes only. From
// 7, a split of panes 1 and 2 becomes split 7 with panes 8 and 9, and the counter ends at 10.
void layout_renumber(LayoutNode& node, uint32_t& counter,
                     std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    if (auto* p = std::get_if<PaneNode>(&node.node)) {
        pairs.emplace_back(p->id, counter);
        p->id = counter++;
        return;
    }
    auto& s = std::get<SplitNode>(node.node);
    s.id = counter++;
    layout_renumber(*s.first, counter, pairs);
    layout_renumber(*s.second, counter, pairs);
}

void layout_path_to_pane(const LayoutNode& node, uint32_t pane, std::vector<LayoutPathStep>& out) {
    const auto* s = std::get_if<SplitNode>(&node.node);
    if (!s)
        return;
    bool in_first = layout_contains_pane(*s->first, pane);
    if (!in_first && !layout_contains_pane(*s->second, pane))
        return;
    // Recursing before adding the step puts the nearest sibling first, the order in which
    // reinsert_pane tries them. For pane 3 in 1 | (2 | 3) the siblings are 2, then 1. An unknown
    // pane adds nothing.
    layout_path_to_pane(in_first ? *s->first : *s->second, pane, out);
    out.push_back({in_first ? *s->second : *s->first, s->ratio, s->axis, in_first});
}

void split_active(Layout& layout, PaneSide side) {
    if (!layout.root)
        return;
    if (layout_pane_ids(layout.root).size() >= kMaxPanes)
        return;
    LayoutNode* target = layout_find_node(*layout.root, layout.active, false);
    if (!target)
        return;
    // One number serves the new pane and the new split; lookups keep the two kinds apart.
    uint32_t n = layout.next_id;
    LayoutNode fresh{PaneNode{n}};
    // Built from the active id before that changes below, so the existing pane keeps its id inside
    // the new split.
    LayoutNode old{PaneNode{layout.active}};
    *target = new_pane_first(side)
                  ? layout_new_split(n, axis_of(side), std::move(fresh), std::move(old), 0.5f)
                  : layout_new_split(n, axis_of(side), std::move(old), std::move(fresh), 0.5f);
    layout.active = n;
    layout.next_id = n + 1;
}

bool remove_pane(Layout& layout, uint32_t pane) {
    if (!layout.root || !layout_contains_pane(*layout.root, pane))
        return false;
    layout.root = layout::layout_remove_pane(std::move(*layout.root), pane);
    // The focus moves only if the active pane was the one removed. When the last pane goes, the
    // root is empty and `active` keeps its old value.
    if (layout.root && !layout_contains_pane(*layout.root, layout.active))
        layout.active = layout_first_pane(*layout.root);
    return true;
}

// Puts a removed pane back near its former neighbours. `old_root` is the tree from before the
// removal, and the current tree may have changed since.
void reinsert_pane(Layout& layout, uint32_t pane, const std::optional<LayoutNode>& old_root,
                   uint32_t record_next_id) {
    std::vector<LayoutPathStep> path;
    if (old_root)
        layout_path_to_pane(*old_root, pane, path);
    // Raised before the early returns, so ids handed out later lie above the returning pane and
    // the ids of its record.
    layout.next_id = std::max({layout.next_id, record_next_id, pane + 1});
    if (!layout.root) {
        layout.root = LayoutNode{PaneNode{pane}};
        layout.active = pane;
        return;
    }
    // A pane id still in the tree would be there twice.
    if (layout_contains_pane(*layout.root, pane))
        return;
    const LayoutPathStep* step = nullptr;
    for (const auto& s : path) {
        // The nearest former sibling that still has a pane in the tree wins, and its step supplies
        // ratio, axis and side.
        if (layout_shares_pane(s.sibling, *layout.root)) {
            step = &s;
            break;
        }
    }
    // The fallback when no sibling survives: the tree shares all panes with its own copy, so
    // find_anchor stops at the root and the pane joins to the right of everything, at half the
    // width.
    LayoutNode whole = *layout.root;
    const LayoutNode& sibling = step ? step->sibling : whole;
    float ratio = step ? step->ratio : 0.5f;
    Axis axis = step ? step->axis : Axis::Vertical;
    bool pane_first = step ? step->pane_in_first : false;
    LayoutNode* anchor = find_anchor(*layout.root, sibling);
    // Moved out first, since the anchor's place is about to hold the split that contains it. With
    // 1 | 3 left of 1 | (2 | 3), the anchor for pane 2 is 3, and the old shape returns.
    LayoutNode moved = std::move(*anchor);
    LayoutNode fresh{PaneNode{pane}};
    *anchor =
        pane_first
            ? layout_new_split(layout.next_id, axis, std::move(fresh), std::move(moved), ratio)
            : layout_new_split(layout.next_id, axis, std::move(moved), std::move(fresh), ratio);
    layout.next_id += 1;
    layout.active = pane;
}

// Joins another tree beside the pane `target`. The checks all come before the first change, so a
// false result leaves `layout` and `pairs` as they were.
bool graft_tree(Layout& layout, uint32_t target, LayoutNode incoming, GraftSide side,
                bool incoming_first, Rect target_rect, const PaneMinSizes& mins,
                std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    if (!layout.root)
        return false;
    LayoutNode* anchor = layout_find_node(*layout.root, target, false);
    if (!anchor)
        return false;
    std::vector<uint32_t> ids;
    layout_pane_ids(incoming, ids);
    if (layout_pane_ids(layout.root).size() + ids.size() > kMaxPanes)
        return false;
    // A whole-pane drop joins the tree beside the pane, as a drop on its right half would.
    Axis axis = side == GraftSide::Stacked ? Axis::Horizontal : Axis::Vertical;
    if (side == GraftSide::Whole)
        incoming_first = false;
    // A throwaway split, used only to measure whether both parts fit into the target's rectangle.
    // It must come before the renumbering because `mins` is looked up by the incoming panes'
    // present ids.
    LayoutNode probe = layout_new_split(0, axis, LayoutNode{PaneNode{target}}, incoming, 0.5f);
    if (layout_min_extent(probe, Axis::Vertical, mins) > target_rect.width ||
        layout_min_extent(probe, Axis::Horizontal, mins) > target_rect.height)
        return false;
    uint32_t counter = layout.next_id;
    std::vector<std::pair<uint32_t, uint32_t>> renumbered;
    // Incoming ids may clash with those in this tree, so they all get new ones and the joining
    // split takes the number after them. With a next id of 5, a single pane becomes 5, the split 6
    // and the next id 7.
    layout_renumber(incoming, counter, renumbered);
    LayoutNode old = std::move(*anchor);
    *anchor = incoming_first
                  ? layout_new_split(counter, axis, std::move(incoming), std::move(old), 0.5f)
                  : layout_new_split(counter, axis, std::move(old), std::move(incoming), 0.5f);
    layout.next_id = counter + 1;
    pairs.insert(pairs.end(), renumbered.begin(), renumbered.end());
    return true;
}

// Combines the nodes into nested splits whose ratios give each an equal extent. Needs at least one
// node; a single one is returned without a new split.
LayoutNode layout_balanced_tree(std::vector<LayoutNode> nodes, Axis axis, uint32_t& counter,
                                float extent) {
    const size_t n = nodes.size();
    if (n == 1)
        return std::move(nodes.front());
    const size_t m = (n + 1) / 2;
    uint32_t id = counter++;
    float available = std::max(extent - kDividerThickness, 0.0f);
    // The share is what each node gets once the dividers are taken off, and `x` is the first half
    // with its inner dividers. If dividers were 10 thick, three nodes in 320 would get 100 each,
    // so `x` is 210 of 310 available.
    float share = std::max(
        (extent - kDividerThickness * static_cast<float>(n - 1)) / static_cast<float>(n), 0.0f);
    float x = std::min(
        static_cast<float>(m - 1) * kDividerThickness + share * static_cast<float>(m), available);
    std::vector<LayoutNode> second(std::make_move_iterator(nodes.begin() + m),
                                   std::make_move_iterator(nodes.end()));
    nodes.resize(m);
    LayoutNode a = layout_balanced_tree(std::move(nodes), axis, counter, x);
    LayoutNode b = layout_balanced_tree(std::move(second), axis, counter, available - x);
    // Without any space the ratio falls back to the node counts.
    float ratio = available > 0 ? x / available : static_cast<float>(m) / static_cast<float>(n);
    return layout_new_split(id, axis, std::move(a), std::move(b), ratio);
}

namespace {

// Deals `ids` into `rows` consecutive rows, the longer rows first.
std::vector<std::vector<uint32_t>> deal_rows(const std::vector<uint32_t>& ids, size_t rows) {
    std::vector<std::vector<uint32_t>> out(rows);
    size_t n = ids.size();
    size_t pos = 0;
    for (size_t i = 0; i < rows; ++i) {
        // The remainder goes to the first rows: seven ids in three rows give 3, 2 and 2.
        size_t take = n / rows + (i < n % rows ? 1 : 0);
        out[i].assign(ids.begin() + static_cast<std::ptrdiff_t>(pos),
                      ids.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
    }
    return out;
}

}  // namespace

RowScore layout_measure_rows(const std::vector<uint32_t>& ids, const PaneMinSizes& mins,
                             float width, float height, size_t rows) {
    float widest = 0;
    float total = kDividerThickness * static_cast<float>(rows - 1);
    for (const auto& row : deal_rows(ids, rows)) {
        float w = kDividerThickness * static_cast<float>(row.empty() ? 0 : row.size() - 1);
        float h = 0;
        for (uint32_t id : row) {
            LayoutNode pane{PaneNode{id}};
            w += layout_min_extent(pane, Axis::Vertical, mins);
            h = std::max(h, layout_min_extent(pane, Axis::Horizontal, mins));
        }
        widest = std::max(widest, w);
        total += h;
    }
    // The score is how many times the minimum sizes exceed the area in the worse direction. A
    // widest row of 1200 in a width of 800 scores 1.5; arrangements that fit all score 1 and so
    // tie.
    return {rows, std::max({1.0f, widest / width, total / height})};
}

void auto_layout_tree(Layout& layout, const PaneMinSizes& mins, float width, float height) {
    std::vector<uint32_t> ids = layout_pane_ids(layout.root);
    const size_t n = ids.size();
    if (n < 2 || width <= 0 || height <= 0)
        return;
    // Aims at roughly square cells: six panes in 1200 by 800 give sqrt(9) = 3 columns and thus a
    // target of 2 rows.
    auto columns =
        static_cast<long>(std::round(std::sqrt(static_cast<double>(n) * width / height)));
    columns = std::clamp<long>(columns, 1, static_cast<long>(n));
    const size_t target = (n + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns);
    auto distance = [&](size_t r) { return r > target ? r - target : target - r; };
    RowScore best = layout_measure_rows(ids, mins, width, height, 1);
    for (size_t r = 2; r <= n; ++r) {
        RowScore s = layout_measure_rows(ids, mins, width, height, r);
        // The better fit wins, and the target only breaks ties. If that is equal too, the smaller
        // number of rows stays, because the loop counts upwards.
        if (s.score < best.score || (s.score == best.score && distance(r) < distance(best.rows)))
            best = s;
    }
    std::vector<LayoutNode> rows;
    for (const auto& row : deal_rows(ids, best.rows)) {
        std::vector<LayoutNode> panes;
        for (uint32_t id : row)
            panes.push_back(LayoutNode{PaneNode{id}});
        rows.push_back(
            layout_balanced_tree(std::move(panes), Axis::Vertical, layout.next_id, width));
    }
    // Only the splits are new, numbered from next_id; the panes keep their ids and order, so
    // `active` still holds.
    layout.root = layout_balanced_tree(std::move(rows), Axis::Horizontal, layout.next_id, height);
}

bool drag_divider(Layout& layout, uint32_t split, Rect split_rect, const PaneMinSizes& mins,
                  float pos, float grab) {
    if (!layout.root)
        return false;
    LayoutNode* node = layout_find_node(*layout.root, split, true);
    if (!node)
        return false;
    auto& s = std::get<SplitNode>(node->node);
    float available = std::max(along(split_rect, s.axis) - kDividerThickness, 0.0f);
    // The split exists but has nothing to divide, so it keeps its ratio and the division below is
    // avoided.
    if (available == 0)
        return true;
    float origin = s.axis == Axis::Vertical ? split_rect.x : split_rect.y;
    // `grab` is the offset of the pointer within the divider. With an origin of 100 and 600
    // available, a position of 405 grabbed at 5 gives 0.5.
    float r = std::clamp((pos - grab - origin) / available, 0.0f, 1.0f);
    float first = layout_split_extent(*s.first, *s.second, s.axis, mins, available, r);
    // Stores where the divider really stopped after the minimum sizes were applied, not where the
    // pointer went.
    s.ratio = std::clamp(first / available, 0.0f, 1.0f);
    return true;
}

// Picks the nearest pane on the given side by comparing rectangles, so the tree's structure plays
// no part. Gives nullopt when `from` is not listed or nothing lies on that side.
std::optional<uint32_t> neighbour_pane(const LayoutBounds& bounds, uint32_t from, PaneSide side) {
    auto at = std::find_if(bounds.panes.begin(), bounds.panes.end(),
                           [&](const PaneBounds& p) { return p.pane == from; });
    if (at == bounds.panes.end())
        return std::nullopt;
    const Rect a = at->rect;
    std::optional<uint32_t> best;
    float best_gap = 0;
    float best_shared = 0;
    for (const auto& p : bounds.panes) {
        if (p.pane == from)
            continue;
        const Rect& r = p.rect;
        float gap = 0;
        float shared = 0;
        switch (side) {
            case PaneSide::Left:
                // `gap` is the distance between the facing edges, and `shared` is the length over
                // which the two panes lie opposite each other.
                gap = a.x - (r.x + r.width);
                shared = std::min(a.y + a.height, r.y + r.height) - std::max(a.y, r.y);
                break;
            case PaneSide::Right:
                gap = r.x - (a.x + a.width);
                shared = std::min(a.y + a.height, r.y + r.height) - std::max(a.y, r.y);
                break;
            case PaneSide::Up:
                gap = a.y - (r.y + r.height);
                shared = std::min(a.x + a.width, r.x + r.width) - std::max(a.x, r.x);
                break;
            case PaneSide::Down:
                gap = r.y - (a.y + a.height);
                shared = std::min(a.x + a.width, r.x + r.width) - std::max(a.x, r.x);
                break;
        }
        // Panes beside this one are separated by a divider at most; rounding may overlap by a hair.
        if (gap < -0.5f || shared <= 0)
            continue;
        // Gaps within half a pixel count as equal, and then the longer shared edge wins: beside
        // two stacked panes of 400 and 190, the taller is chosen. On a full tie the earlier pane
        // stays.
        if (!best || gap < best_gap - 0.5f ||
            (std::abs(gap - best_gap) <= 0.5f && shared > best_shared)) {
            best = p.pane;
            best_gap = gap;
            best_shared = shared;
        }
    }
    return best;
}

}  // namespace zephrin::layout
