#pragma once

// The split tree of one tab: a binary tree of panes and splits with its geometry and its
// structural edits. Plain functions on the saved tree types; nothing here touches the UI, and
// nothing fails: an unknown id, an empty tree or a full tree makes an edit a no-op, which callers
// see in `active`, `next_id` or the returned value.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_state/session_state.h"

namespace zephrin::layout {

using app_state::Axis;
using app_state::Layout;
using app_state::LayoutNode;
using app_state::PaneNode;
using app_state::SplitNode;

enum class PaneSide : uint8_t { Left, Right, Up, Down };

inline constexpr float kMinPaneExtent = 80.0f;
inline constexpr float kDividerThickness = 8.0f;
inline constexpr size_t kMaxPanes = 128;

struct Rect {
    float x{0};
    float y{0};
    float width{0};
    float height{0};
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A pane content's own minimum (width, height); panes missing from the map have none.
struct MinSize {
    float width{0};
    float height{0};
};
using PaneMinSizes = std::unordered_map<uint32_t, MinSize>;

struct PaneBounds {
    uint32_t pane{0};
    Rect rect;
    friend bool operator==(const PaneBounds&, const PaneBounds&) = default;
};

struct DividerBounds {
    uint32_t split{0};
    Rect rect;
    Rect split_rect;
    Axis axis{Axis::Horizontal};
    friend bool operator==(const DividerBounds&, const DividerBounds&) = default;
};

struct LayoutBounds {
    std::vector<PaneBounds> panes;
    std::vector<DividerBounds> dividers;
    void clear() {
        panes.clear();
        dividers.clear();
    }
};

// One split on the way from the root to a pane, innermost first.
struct LayoutPathStep {
    LayoutNode sibling;
    float ratio{0.5f};
    Axis axis{Axis::Horizontal};
    bool pane_in_first{false};
};

Layout fresh_layout();

float layout_min_extent(const LayoutNode& node, Axis axis, const PaneMinSizes& mins);
// Extent of the first child of a split with `available` = split extent minus the divider.
float layout_split_extent(const LayoutNode& first, const LayoutNode& second, Axis axis,
                          const PaneMinSizes& mins, float available, float ratio);
// Appends panes in layout order and dividers in post-order.
void layout_compute_bounds(const LayoutNode& node, Rect rect, const PaneMinSizes& mins,
                           LayoutBounds& out);

LayoutNode layout_new_split(uint32_t id, Axis axis, LayoutNode first, LayoutNode second,
                            float ratio);
const LayoutNode* layout_find_node(const LayoutNode& node, uint32_t id, bool split);
LayoutNode* layout_find_node(LayoutNode& node, uint32_t id, bool split);
bool layout_contains_pane(const LayoutNode& node, uint32_t pane);
bool layout_shares_pane(const LayoutNode& a, const LayoutNode& b);
void layout_pane_ids(const LayoutNode& node, std::vector<uint32_t>& out);
std::vector<uint32_t> layout_pane_ids(const std::optional<LayoutNode>& root);
// The first pane, following the first child of every split.
uint32_t layout_first_pane(const LayoutNode& node);
std::optional<LayoutNode> layout_remove_pane(LayoutNode node, uint32_t pane);
void layout_swap_pane_ids(LayoutNode& node, uint32_t a, uint32_t b);
// Pre-order: every node takes the counter's value and advances it; pairs are (old, new) pane ids.
void layout_renumber(LayoutNode& node, uint32_t& counter,
                     std::vector<std::pair<uint32_t, uint32_t>>& pairs);
void layout_path_to_pane(const LayoutNode& node, uint32_t pane, std::vector<LayoutPathStep>& out);

// Splits the active pane toward `side`: the new pane takes `next_id` and becomes active.
void split_active(Layout& layout, PaneSide side);

// Removes a pane and keeps `active` on a pane of the tree: when the active pane went, the first
// pane of what remains. Returns whether the pane was in the tree.
bool remove_pane(Layout& layout, uint32_t pane);

// Puts a closed pane back where it was in `old_root` (or beside the whole tree when nothing of
// its old neighbourhood remains); the pane becomes active. `record_next_id` is the next id the
// closed pane's layout had.
void reinsert_pane(Layout& layout, uint32_t pane, const std::optional<LayoutNode>& old_root,
                   uint32_t record_next_id);

// Where a tab's whole tree lands when dropped on a pane.
enum class GraftSide : uint8_t { Stacked, SideBySide, Whole };

// Joins `incoming` (another tab's tree, renumbered with `next_id` as counter) to `target` in a new
// split of ratio 0.5 whose id is the next id after the renumbering. Refused (false, nothing
// changed) when the target is not a pane of the tree, the panes would exceed the limit, or the
// joined minimums do not fit `target_rect`. `pairs` receives (old, new) ids of the incoming panes.
bool graft_tree(Layout& layout, uint32_t target, LayoutNode incoming, GraftSide side,
                bool incoming_first, Rect target_rect, const PaneMinSizes& mins,
                std::vector<std::pair<uint32_t, uint32_t>>& pairs);

// A tree of `nodes` split along `axis` giving every leaf the same extent; ids from `counter` in
// pre-order. `nodes` must not be empty.
LayoutNode layout_balanced_tree(std::vector<LayoutNode> nodes, Axis axis, uint32_t& counter,
                                float extent);

struct RowScore {
    size_t rows{1};
    float score{1};
};
RowScore layout_measure_rows(const std::vector<uint32_t>& ids, const PaneMinSizes& mins,
                             float width, float height, size_t rows);

// The tree part of the automatic layout: rebuilds the root as balanced rows for a `width` x
// `height` pane area. Leaves the tree alone with fewer than two panes or an empty area.
void auto_layout_tree(Layout& layout, const PaneMinSizes& mins, float width, float height);

// The pane whose rectangle lies next to `from`'s toward `side` and shares part of its edge; the
// nearest, then the one sharing most, then the first in layout order. None at the group's edge.
std::optional<uint32_t> neighbour_pane(const LayoutBounds& bounds, uint32_t from, PaneSide side);

// A divider drag step: the pointer at `pos` along the split's axis, `grab` its offset inside the
// divider when the drag began, `split_rect` the whole split's rectangle. Rewrites the split's
// ratio so the first child gets the extent the pointer asks for, stopping at both children's
// minimums. Returns whether a split with that id was found and rewritten.
bool drag_divider(Layout& layout, uint32_t split, Rect split_rect, const PaneMinSizes& mins,
                  float pos, float grab);

}  // namespace zephrin::layout
