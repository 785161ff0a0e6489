/*
 * Builds small trees by hand, runs one layout function or edit on them and compares the result
 * with a literal tree, rectangle or number. Trees are compared by value, so a wrong id, ratio,
 * axis or child order fails the same check. Most tests loop over a local table of cases whose
 * `why` text is printed on failure, which names the broken rule. Edits that start from a fresh
 * layout take their ids from its counter, so the expected ids depend on the order of the calls. No
 * state is shared between tests; the helpers below only build trees, compute bounds and check
 * invariants.
 */
#include "layout/split_tree.h"

#include <gtest/gtest.h>

namespace zephrin::layout {
namespace {

LayoutNode pane(uint32_t id) {
    return LayoutNode{PaneNode{id}};
}
// Vertical names the direction of the divider line: `a` lies left of `b`, and the ratio divides
// the width.
LayoutNode vsplit(uint32_t id, LayoutNode a, LayoutNode b, float ratio = 0.5f) {
    return layout_new_split(id, Axis::Vertical, std::move(a), std::move(b), ratio);
}
// The stacked counterpart: `a` lies above `b`, and the ratio divides the height.
LayoutNode hsplit(uint32_t id, LayoutNode a, LayoutNode b, float ratio = 0.5f) {
    return layout_new_split(id, Axis::Horizontal, std::move(a), std::move(b), ratio);
}

// With no minimums given, panes are held only by the plain 80 px floor.
LayoutBounds bounds_of(const LayoutNode& node, Rect rect, const PaneMinSizes& mins = {}) {
    LayoutBounds out;
    layout_compute_bounds(node, rect, mins, out);
    return out;
}

// Every pane id once, `active` in the tree, ids below `next_id`: what every edit keeps.
void expect_consistent(const Layout& layout) {
    auto ids = layout_pane_ids(layout.root);
    // Sorting a copy brings equal ids together, which adjacent_find needs to see a duplicate;
    // `ids` keeps layout order.
    std::vector<uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // Without a root there is no pane for `active` to name, so a leftover value is accepted. Only
    // pane ids are compared with `next_id`; split ids are not looked at.
    if (layout.root) {
        EXPECT_TRUE(layout_contains_pane(*layout.root, layout.active));
        for (uint32_t id : ids)
            EXPECT_LT(id, layout.next_id);
    }
}

TEST(SplitTree, PanesFillTheirRectangleAndDividersSitBetween) {
    struct Case {
        const char* why;
        LayoutNode tree;
        Rect rect;
        std::vector<PaneBounds> panes;
        std::vector<Rect> dividers;
    };
    // The divider comes off the extent before the ratio applies: 1000 - 8 = 992, halved to 496, so
    // the second pane starts at 504. In the last case 0.9 of 392 would be 352.8, but the second
    // pane must keep 80, which caps the first at 392 - 80 = 312.
    std::vector<Case> cases = {
        {"one pane takes the whole rectangle",
         pane(1),
         {10, 20, 300, 200},
         {{1, {10, 20, 300, 200}}},
         {}},
        {"an even side-by-side split leaves 8 px between",
         vsplit(2, pane(1), pane(2)),
         {0, 0, 1000, 500},
         {{1, {0, 0, 496, 500}}, {2, {504, 0, 496, 500}}},
         {{496, 0, 8, 500}}},
        {"a 5 px split gets a 5 px divider and empty children",
         hsplit(2, pane(1), pane(2)),
         {0, 0, 100, 5},
         {{1, {0, 0, 100, 0}}, {2, {0, 5, 100, 0}}},
         {{0, 0, 100, 5}}},
        {"ratio 0.9 stops at the second pane's 80 px",
         vsplit(2, pane(1), pane(2), 0.9f),
         {0, 0, 400, 300},
         {{1, {0, 0, 312, 300}}, {2, {320, 0, 80, 300}}},
         {{312, 0, 8, 300}}},
    };
    for (const auto& c : cases) {
        auto b = bounds_of(c.tree, c.rect);
        EXPECT_EQ(b.panes, c.panes) << c.why;
        // A fatal check, because the loop below indexes the computed dividers by the expected
        // count.
        ASSERT_EQ(b.dividers.size(), c.dividers.size()) << c.why;
        for (size_t i = 0; i < c.dividers.size(); ++i)
            EXPECT_EQ(b.dividers[i].rect, c.dividers[i]) << c.why;
    }
}

TEST(SplitTree, DividersComeInnerFirst) {
    // Split 3 lies inside split 2, so post-order reports 3 before 2, and the outer divider carries
    // the whole area as its split rectangle.
    auto tree = vsplit(2, pane(1), hsplit(3, pane(2), pane(3)));
    auto b = bounds_of(tree, {0, 0, 800, 600});
    ASSERT_EQ(b.dividers.size(), 2u);
    EXPECT_EQ(b.dividers[0].split, 3u);
    EXPECT_EQ(b.dividers[1].split, 2u);
    EXPECT_EQ(b.dividers[1].split_rect, (Rect{0, 0, 800, 600}));
}

TEST(SplitTree, ChildrenThatCannotBothFitShareByTheirMinimums) {
    struct Case {
        const char* why;
        Axis axis;
        PaneMinSizes mins;
        float available;
        float ratio;
        float first;
    };
    // Side by side, minimums of 300 and 100 exceed 200, so the first child gets 200 * 300 / 400 =
    // 150 and the ratio is ignored. Stacked, 400 + 300 exceeds 400 but 80 + 80 does not, so 0.25
    // still gives 100. With only 100 to share, equal 80 px floors give 50 each, whatever the ratio
    // of 0.9 or the content minimum says. In the last case 0.1 asks for 100 and is raised to 200.
    std::vector<Case> cases = {
        {"side by side: proportional to 300 and 100",
         Axis::Vertical,
         {{1, {300, 0}}, {2, {100, 0}}},
         200,
         0.5f,
         150},
        {"stacked: contents do not fit, 80 px minimums do, so the ratio holds",
         Axis::Horizontal,
         {{1, {0, 400}}, {2, {0, 300}}},
         400,
         0.25f,
         100},
        {"stacked: not even 80 px each fits", Axis::Horizontal, {{1, {0, 400}}}, 100, 0.9f, 50},
        {"room for both: the ratio, clamped to the first minimum",
         Axis::Vertical,
         {{1, {200, 0}}},
         1000,
         0.1f,
         200},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(layout_split_extent(pane(1), pane(2), c.axis, c.mins, c.available, c.ratio),
                        c.first)
            << c.why;
    }
}

TEST(SplitTree, MinimumExtentAddsAlongAndTakesTheLargerAcross) {
    // Pane 2 is missing from the map and counts as 80 both ways. Along the split the widths and
    // the divider add up to 208; across it the taller child decides, 90 against 80.
    PaneMinSizes mins{{1, {120, 90}}};
    auto tree = vsplit(3, pane(1), pane(2));
    EXPECT_FLOAT_EQ(layout_min_extent(tree, Axis::Vertical, mins), 120 + 80 + 8);
    EXPECT_FLOAT_EQ(layout_min_extent(tree, Axis::Horizontal, mins), 90);
    EXPECT_FLOAT_EQ(layout_min_extent(pane(5), Axis::Vertical, {}), 80);
}

TEST(SplitTree, SplittingReplacesTheActivePaneWithANewSplit) {
    Layout l = fresh_layout();
    split_active(l, PaneSide::Right);
    split_active(l, PaneSide::Right);
    // A new split and its new pane carry the same number here, 2 and 2, then 3 and 3. Pane ids and
    // split ids may therefore coincide, and a lookup by id has to say which kind it wants.
    EXPECT_EQ(*l.root, vsplit(2, pane(1), vsplit(3, pane(2), pane(3))));
    EXPECT_EQ(l.active, 3u);
    EXPECT_EQ(l.next_id, 4u);

    Layout up = fresh_layout();
    split_active(up, PaneSide::Up);
    EXPECT_EQ(*up.root, hsplit(2, pane(2), pane(1))) << "Up puts the new pane on top";
    expect_consistent(up);
}

TEST(SplitTree, SplittingStopsAt128Panes) {
    Layout l = fresh_layout();
    // One pane plus 126 splits gives 127, one below the limit, so the next call tests the last
    // split allowed and the one after it the refusal.
    for (int i = 0; i < 126; ++i)
        split_active(l, i % 2 ? PaneSide::Down : PaneSide::Right);
    EXPECT_EQ(layout_pane_ids(l.root).size(), 127u);
    split_active(l, PaneSide::Right);
    EXPECT_EQ(layout_pane_ids(l.root).size(), 128u) << "the 127th pane may still be split";
    // Comparing the whole layout shows that a refused split neither uses up an id nor moves
    // `active`.
    Layout before = l;
    split_active(l, PaneSide::Right);
    EXPECT_EQ(l, before);
    expect_consistent(l);
}

TEST(SplitTree, SplittingAnEmptyTreeOrAMissingActivePaneDoesNothing) {
    Layout empty;
    split_active(empty, PaneSide::Left);
    EXPECT_FALSE(empty.root);
    // Pane 7 is active but not in the tree, so there is nothing to split and `next_id` must stay
    // at 8.
    Layout l{pane(1), 7, 8};
    split_active(l, PaneSide::Left);
    EXPECT_EQ(l, (Layout{pane(1), 7, 8}));
}

TEST(SplitTree, RemovingAPaneClosesTheTreeAroundIt) {
    struct Case {
        const char* why;
        Layout before;
        uint32_t remove;
        Layout after;
    };
    // `next_id` is the same before and after in each case, so removal never hands an id back.
    // Removing active pane 2 moves `active` to 1, while emptying the tree leaves `active` at its
    // old value. When pane 3 goes, pane 2 takes the place of split 3 and the outer 0.3 is
    // untouched.
    std::vector<Case> cases = {
        {"the survivor of the root split becomes the root",
         {vsplit(2, pane(1), pane(2)), 2, 3},
         2,
         {pane(1), 1, 3}},
        {"the only pane leaves no root", {pane(1), 1, 2}, 1, {std::nullopt, 1, 2}},
        {"an inner split collapses and keeps the outer ratio",
         {vsplit(2, pane(1), hsplit(3, pane(2), pane(3)), 0.3f), 1, 4},
         3,
         {vsplit(2, pane(1), pane(2), 0.3f), 1, 4}},
        {"an unknown pane changes nothing",
         {vsplit(2, pane(1), pane(2)), 1, 3},
         9,
         {vsplit(2, pane(1), pane(2)), 1, 3}},
    };
    for (auto& c : cases) {
        remove_pane(c.before, c.remove);
        EXPECT_EQ(c.before, c.after) << c.why;
    }
}

TEST(SplitTree, RenumberingGivesFreshIdsInPreOrder) {
    auto tree = vsplit(4, pane(7), pane(9));
    uint32_t counter = 20;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The split is visited first and takes 20, then its panes take 21 and 22, leaving the counter
    // at 23. The split's own change from 4 to 20 does not appear in the pairs.
    layout_renumber(tree, counter, pairs);
    EXPECT_EQ(tree, vsplit(20, pane(21), pane(22)));
    EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 21}, {9, 22}}));
    EXPECT_EQ(counter, 23u);
}

TEST(SplitTree, SwappingExchangesPaneIdsOnly) {
    // The split deliberately shares id 1 with a pane: a swap that matched on the number alone
    // would rename the split too.
    auto tree = vsplit(1, pane(1), pane(2));
    layout_swap_pane_ids(tree, 1, 2);
    EXPECT_EQ(tree, vsplit(1, pane(2), pane(1)));
}

TEST(SplitTree, PathStepsRunFromTheInnermostSplitOutwards) {
    auto tree = vsplit(2, pane(1), hsplit(3, pane(2), pane(3), 0.7f), 0.4f);
    std::vector<LayoutPathStep> path;
    layout_path_to_pane(tree, 3, path);
    ASSERT_EQ(path.size(), 2u);
    // Step 0 describes split 3, where pane 3 is the second child and pane 2 its sibling; step 1
    // describes split 2 around it.
    EXPECT_EQ(path[0].sibling, pane(2));
    EXPECT_FLOAT_EQ(path[0].ratio, 0.7f);
    EXPECT_FALSE(path[0].pane_in_first);
    EXPECT_EQ(path[1].sibling, pane(1));
    EXPECT_EQ(path[1].axis, Axis::Vertical);
    // Steps left from the first call would make the emptiness checks below meaningless.
    path.clear();
    layout_path_to_pane(pane(3), 3, path);
    EXPECT_TRUE(path.empty()) << "a root pane has no steps";
    layout_path_to_pane(tree, 9, path);
    EXPECT_TRUE(path.empty()) << "an absent pane has no steps";
}

TEST(SplitTree, AClosedPaneGoesBackToItsOldPlace) {
    struct Case {
        const char* why;
        std::optional<LayoutNode> old_root;
        Layout now;
        uint32_t pane;
        LayoutNode expected;
    };
    // The pane returns under its old id, but the split rebuilt around it takes a fresh one: old
    // split 3 comes back as 4 because the current `next_id` is 4. Ratio, axis and side come from
    // the old tree. Where neither old neighbour survives, the new split 7 wraps the whole tree at
    // an even ratio.
    std::vector<Case> cases = {
        {"back beside its old sibling with the old ratio and side",
         vsplit(2, pane(1), hsplit(3, pane(2), pane(3), 0.7f)),
         {vsplit(2, pane(1), pane(2)), 1, 4},
         3,
         vsplit(2, pane(1), hsplit(4, pane(2), pane(3), 0.7f))},
        {"first side kept",
         hsplit(2, pane(2), pane(1), 0.3f),
         {pane(1), 1, 3},
         2,
         hsplit(3, pane(2), pane(1), 0.3f)},
        {"nothing of the neighbourhood left: to the right of the whole tree",
         vsplit(2, pane(1), pane(2)),
         {vsplit(6, pane(4), pane(5)), 4, 7},
         2,
         vsplit(7, vsplit(6, pane(4), pane(5)), pane(2))},
        {"into an empty tree as its only pane", pane(3), {std::nullopt, 1, 2}, 3, pane(3)},
    };
    for (auto& c : cases) {
        reinsert_pane(c.now, c.pane, c.old_root, 3);
        ASSERT_TRUE(c.now.root) << c.why;
        EXPECT_EQ(*c.now.root, c.expected) << c.why;
        EXPECT_EQ(c.now.active, c.pane) << c.why;
        // In the empty-tree case `next_id` starts at 2 and pane 3 returns, so this holds only if
        // the reinsert raised `next_id` above 3.
        expect_consistent(c.now);
    }
}

TEST(SplitTree, GraftingATabJoinsItsRenumberedTreeBesideThePane) {
    Layout l{vsplit(2, pane(1), pane(2)), 2, 3};
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Both trees use ids 1 and 2, so the incoming one is renumbered from 3: its split becomes 3
    // and its panes 4 and 5. The joining split then takes 6. Stacked with the incoming tree first
    // puts it above pane 2, which needs 168 px each way and fits in 400.
    ASSERT_TRUE(graft_tree(l, 2, vsplit(2, pane(1), pane(2)), GraftSide::Stacked, true,
                           {0, 0, 400, 400}, {}, pairs));
    EXPECT_EQ(*l.root, vsplit(2, pane(1), hsplit(6, vsplit(3, pane(4), pane(5)), pane(2))));
    EXPECT_EQ(l.next_id, 7u);
    EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 4}, {2, 5}}));
    expect_consistent(l);
}

TEST(SplitTree, GraftingIsRefusedWhenItCannotFit) {
    struct Case {
        const char* why;
        Layout layout;
        uint32_t target;
        Rect rect;
    };
    // The first rectangle is roomy, so only the unknown target can cause the refusal. In the
    // second, three 80 px panes and two dividers need 3 * 80 + 2 * 8 = 256, more than 250.
    std::vector<Case> cases = {
        {"target pane unknown", {pane(1), 1, 2}, 5, {0, 0, 1000, 1000}},
        {"three panes side by side need 256 px", {pane(1), 1, 2}, 1, {0, 0, 250, 1000}},
    };
    for (auto& c : cases) {
        Layout before = c.layout;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        EXPECT_FALSE(graft_tree(c.layout, c.target, vsplit(2, pane(1), pane(2)),
                                GraftSide::SideBySide, false, c.rect, {}, pairs))
            << c.why;
        // Equality covers `next_id` too: a refused graft must not keep ids it drew for
        // renumbering.
        EXPECT_EQ(c.layout, before) << c.why;
    }
    Layout full = fresh_layout();
    while (layout_pane_ids(full.root).size() < kMaxPanes)
        split_active(full, PaneSide::Right);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The huge rectangle rules out a refusal for lack of space, leaving the 129th pane as the only
    // reason.
    EXPECT_FALSE(graft_tree(full, full.active, pane(1), GraftSide::Whole, false, {0, 0, 1e6, 1e6},
                            {}, pairs))
        << "the pane limit holds";
}

TEST(SplitTree, BalancedTreesGiveEveryLeafTheSameExtent) {
    uint32_t counter = 10;
    // Two dividers leave 984 px, or 328 per leaf. The root's first child holds two leaves and a
    // divider, 2 * 328 + 8 = 664 of the 992 available, hence the uneven root ratio beside an even
    // inner one. The two new splits take 10 and 11; the leaves keep their ids.
    auto tree = layout_balanced_tree({pane(1), pane(2), pane(3)}, Axis::Vertical, counter, 1000);
    const auto& root = std::get<SplitNode>(tree.node);
    EXPECT_EQ(root.id, 10u);
    EXPECT_FLOAT_EQ(root.ratio, 664.0f / 992.0f);
    EXPECT_FLOAT_EQ(std::get<SplitNode>(root.first->node).ratio, 0.5f);
    EXPECT_EQ(counter, 12u);
    for (const auto& p : bounds_of(tree, {0, 0, 1000, 100}).panes)
        EXPECT_NEAR(p.rect.width, 328, 0.01) << p.pane;
}

TEST(SplitTree, AutoLayoutChoosesRowsByScoreThenTarget) {
    struct Case {
        const char* why;
        int panes;
        float width;
        float height;
        std::vector<size_t> row_lengths;
    };
    std::vector<Case> cases = {
        {"four panes in 1600 x 900: two rows of two", 4, 1600, 900, {2, 2}},
        {"five panes deal 3 + 2", 5, 1600, 900, {3, 2}},
        {"two panes in a tall area stack", 2, 400, 1600, {1, 1}},
    };
    for (const auto& c : cases) {
        Layout l = fresh_layout();
        // A fresh layout already has one pane, so counting from 1 yields exactly `panes` of them,
        // all in one row before the automatic layout runs.
        for (int i = 1; i < c.panes; ++i)
            split_active(l, PaneSide::Right);
        auto ids_before = layout_pane_ids(l.root);
        auto_layout_tree(l, {}, c.width, c.height);
        EXPECT_EQ(layout_pane_ids(l.root), ids_before) << c.why << ": layout order is kept";
        auto b = bounds_of(*l.root, {0, 0, c.width, c.height});
        std::vector<size_t> rows;
        // The area starts at 0, so -1 matches no row and the first pane always opens one. Counting
        // by changes of y relies on panes arriving in layout order, row after row.
        float y = -1;
        for (const auto& p : b.panes) {
            if (p.rect.y != y) {
                rows.push_back(0);
                y = p.rect.y;
            }
            ++rows.back();
        }
        EXPECT_EQ(rows, c.row_lengths) << c.why;
        expect_consistent(l);
    }
}

TEST(SplitTree, AutoLayoutLeavesASinglePaneAlone) {
    Layout l = fresh_layout();
    auto_layout_tree(l, {}, 1600, 900);
    EXPECT_EQ(l, fresh_layout());
}

TEST(SplitTree, DraggingADividerStopsAtTheMinimum) {
    // The first extent is the pointer less the grab offset of 3, so 303 gives 300 / 1000 = 0.3.
    // The extremes are held between 80 and 1000 - 80 = 920, which become 0.08 and 0.92.
    struct Case {
        const char* why;
        float pointer;
        float ratio;
    };
    // A 1008 px split: 1000 px available, plain 80 px panes.
    std::vector<Case> cases = {
        {"far left stops at the first pane's 80 px", -500, 0.08f},
        {"far right stops at the second pane's 80 px", 5000, 0.92f},
        {"in between follows the pointer less the grab offset", 303, 0.3f},
    };
    for (const auto& c : cases) {
        Layout l{vsplit(2, pane(1), pane(2)), 1, 3};
        ASSERT_TRUE(drag_divider(l, 2, {0, 0, 1008, 600}, {}, c.pointer, 3)) << c.why;
        EXPECT_NEAR(std::get<SplitNode>(l.root->node).ratio, c.ratio, 1e-5) << c.why;
    }
    Layout l{vsplit(2, pane(1), pane(2)), 1, 3};
    // The split may be gone by the time a drag step arrives; the call reports that by returning
    // false.
    EXPECT_FALSE(drag_divider(l, 9, {0, 0, 1008, 600}, {}, 100, 0)) << "a vanished split";
}

}  // namespace
}  // namespace zephrin::layout
