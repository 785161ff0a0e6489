/*
 * Checks the bar's tab filter, slot classes, live reorder and drop, then the sidebar's drop rules,
 * against literal expectations. Tests that need real tabs take a workbench from the fixture; the
 * reorder tests build plain ids and sizes through reorder() and share kBar, so their numbers
 * follow from one geometry. Table rows print what identifies them when they fail.
 */
#include "tab_strip/bar_reorder.h"

#include <gtest/gtest.h>

#include "workbench/test_support/fixture.h"

namespace zephrin::tab_strip {
namespace {

using namespace workbench::testing;

// Each TEST_F gets a new object, so changes one test makes to `wb` do not reach the next.
struct BarTabsTest : ::testing::Test, WindowFixture {};

TEST_F(BarTabsTest, TheBarShowsTheActiveWorkspacesOpenTabsWithThePinnedFirst) {
    uint32_t pinned = add(files_group());
    uint32_t open = add(files_group());
    uint32_t stale = add(files_group());
    uint32_t closed = add(files_group());
    // The second argument is the tab's workspace; nullopt gives a tab of none, which the bar shows
    // beside those of the active one.
    uint32_t elsewhere = add(files_group(), 2);
    uint32_t nowhere = add(files_group(), std::nullopt);
    wb.tab(pinned)->pinned = true;
    wb.tab(stale)->stale = true;
    wb.tab(closed)->bar_closed = true;
    wb.active_workspace = 1;
    wb.active_tab = open;
    BarTabs bar = bar_tabs(wb);
    EXPECT_EQ(bar.ids, (std::vector<uint32_t>{pinned, open, nowhere}));
    EXPECT_EQ(bar.pinned, 1u);
    (void)elsewhere;

    // `open` stays in the bar after losing the active place, since it is not stale; the change
    // only adds the new active tab.
    wb.active_tab = stale;
    EXPECT_EQ(bar_tabs(wb).ids, (std::vector<uint32_t>{pinned, open, stale, nowhere}))
        << "a stale tab shows while it is the active one";
}

TEST(BarSlotClass, SlotsDropTheirPartsAsTheBarFillsUp) {
    struct Case {
        size_t slots;
        size_t pinned;
        float width;
        uint8_t expected;
    };
    // At 16 px: 100 px a slot is whole, 70 px drops the close control, less keeps the icon.
    const Case cases[] = {
        {0, 0, 500, 0}, {3, 0, 0, 0},   {4, 0, 406, 0}, {4, 0, 405, 1}, {4, 0, 286, 1},
        {4, 0, 285, 2}, {4, 1, 417, 0}, {4, 1, 416, 1}, {4, 4, 406, 0},
    };
    // Four slots in 286 px leave 280 / 4 = 70 px each, right at the second limit, and 285 px falls
    // below it. One pinned tab adds 11 px of gap, which moves the first limit from 406 to 417;
    // with all four pinned there is no group gap.
    for (const auto& c : cases)
        EXPECT_EQ(bar_slot_class(c.slots, c.pinned, c.width, 16), c.expected)
            << c.slots << " slots, " << c.pinned << " pinned, " << c.width << " px";
}

// Four 100 px slots on a bar at x 100, 1000 px wide and 32 px high, at a 16 px rem: slots 2 px
// apart, 11 px between pinned and unpinned ones, a 6 px hysteresis. The pointer grabbed the
// dragged slot 10 px in.
BarReorder reorder(uint32_t dragged, size_t pinned = 0, std::vector<uint32_t> ids = {1, 2, 3, 4}) {
    std::map<uint32_t, gui::Size<>> sizes;
    for (uint32_t id : ids)
        sizes[id] = {100, 28};
    // The first slot stands at content x 0, so with none pinned the slots start at 0, 102, 204 and
    // 306.
    return start_bar_reorder({ids, pinned}, sizes, dragged, {10, 5}, {0, 2}, 16, true);
}
const BarBounds kBar{{{100, 0}, {1000, 32}}, 0};

TEST(BarReorder, TheDraggedSlotSwapsOncePastTheHysteresis) {
    struct Case {
        const char* name;
        uint32_t dragged;
        size_t pinned;
        std::vector<gui::Point<>> moves;
        std::vector<uint32_t> order;
        bool inside;
    };
    // Slot 2's centre is at 152, so tab 1 swaps once its right edge passes 158: the pointer at 168
    // puts that edge on 158, at 170 on 160. After the swap tab 2's centre is at 50 and the dragged
    // left edge must fall below 44; 153 gives 43 and 155 gives 45. With two pinned, the far moves
    // are clamped to index 2 for tab 4 and index 1 for tab 1.
    const Case cases[] = {
        {"short of the neighbour's centre plus 6 px", 1, 0, {{168, 10}}, {1, 2, 3, 4}, true},
        {"past it", 1, 0, {{170, 10}}, {2, 1, 3, 4}, true},
        {"and back past the centre less 6 px", 1, 0, {{170, 10}, {153, 10}}, {1, 2, 3, 4}, true},
        {"not yet back", 1, 0, {{170, 10}, {155, 10}}, {2, 1, 3, 4}, true},
        {"far right: the last place", 1, 0, {{5000, 10}}, {2, 3, 4, 1}, true},
        {"down into the window: the starting order",
         1,
         0,
         {{5000, 10}, {5000, 40}},
         {1, 2, 3, 4},
         false},
        {"back into the bar resumes", 1, 0, {{5000, 40}, {5000, 10}}, {2, 3, 4, 1}, true},
        {"up past the bar's outer edge keeps the reorder", 1, 0, {{5000, -30}}, {2, 3, 4, 1}, true},
        {"an unpinned tab stops at the first unpinned place", 4, 2, {{0, 10}}, {1, 2, 4, 3}, true},
        {"a pinned tab stays among the pinned", 1, 2, {{5000, 10}}, {2, 1, 3, 4}, true},
    };
    for (const auto& c : cases) {
        BarReorder r = reorder(c.dragged, c.pinned);
        // The moves share one reorder, since swapping back and returning into the bar depend on
        // the order the move before left.
        for (auto p : c.moves)
            tab_reorder_target(r, kBar, p);
        EXPECT_EQ(r.order, c.order) << c.name;
        EXPECT_EQ(r.inside, c.inside) << c.name;
    }
}

TEST(BarReorder, TheDraggedSlotStaysWithinTheStripAndTheVisibleBar) {
    BarReorder r = reorder(1);
    // 160 less the grab's 10 and the bar's 100.
    EXPECT_EQ(tab_reorder_slot_x(r, kBar, 160), 50);
    EXPECT_EQ(tab_reorder_slot_x(r, kBar, 0), 0) << "not before the first slot";
    EXPECT_EQ(tab_reorder_slot_x(r, kBar, 5000), 306) << "its right edge at the last slot's end";
    const BarBounds narrow{{{100, 0}, {300, 32}}, 0};
    EXPECT_EQ(tab_reorder_slot_x(r, narrow, 5000), 200) << "or at the bar's visible edge";
    // Scrolled by 50, the view spans content x 50 to 350, so the left limit is 50 and not the
    // first slot's 0.
    const BarBounds scrolled{{{100, 0}, {300, 32}}, -50};
    EXPECT_EQ(tab_reorder_slot_x(r, scrolled, 0), 50) << "not left of what is in view";
}

TEST(BarReorder, TheDropMovesTheTabBesideItsNewNeighbour) {
    struct Case {
        const char* name;
        gui::Point<> drop;
        std::optional<event::MoveTab> expected;
    };
    // At 280 the slot spans 170 to 270, past tab 3's centre of 254 plus 6 but short of tab 4's
    // 356, so the order is 2, 3, 1, 4.
    const Case cases[] = {
        {"at the starting place nothing moves", {110, 10}, std::nullopt},
        {"outside the bar nothing moves", {5000, 40}, std::nullopt},
        {"to the last place: after the tab now before it",
         {5000, 10},
         event::MoveTab{MoveMode::BesideTab, true, 4, 1}},
        {"elsewhere: before the tab now after it",
         {280, 10},
         event::MoveTab{MoveMode::BesideTab, false, 4, 1}},
    };
    for (const auto& c : cases) {
        BarReorder r = reorder(1);
        auto move = tab_reorder_drop(r, kBar, c.drop);
        // This has to stop the test on a mismatch, because the lines below read `c.expected` once
        // a move exists.
        ASSERT_EQ(move.has_value(), c.expected.has_value()) << c.name;
        if (move) {
            EXPECT_EQ(move->after, c.expected->after) << c.name;
            EXPECT_EQ(move->target, c.expected->target) << c.name;
            EXPECT_EQ(move->tab, c.expected->tab) << c.name;
        }
    }
}

TEST(SidebarTabDrop, ATabDropsBesideRowsOfItsOwnPinnedStateAndOnlyFromThisWindow) {
    const TabDragMap map{{1, {10, true}}, {2, {20, true}}, {3, {30, false}}, {4, {40, false}}};
    struct Case {
        const char* name;
        uint32_t dragged;
        uint64_t group;
        uint32_t row;
        bool row_ok;
        bool section_ok;
    };
    const Case cases[] = {
        {"pinned beside pinned", 1, 10, 2, true, false},
        {"pinned beside unpinned", 1, 10, 3, false, false},
        {"unpinned beside unpinned", 3, 30, 4, true, true},
        {"unpinned beside pinned", 3, 30, 1, false, true},
        {"on its own row", 3, 30, 3, false, true},
        {"a row the map lacks counts as unpinned", 3, 30, 9, true, true},
        {"pinned beside a row the map lacks", 1, 10, 9, false, false},
        {"a tab of another window with the same id", 3, 31, 4, false, false},
        {"a tab the map lacks", 7, 70, 4, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(can_drop_tab_on_row(map, c.row, c.dragged, c.group), c.row_ok) << c.name;
        EXPECT_EQ(can_drop_tab_on_section(map, c.dragged, c.group), c.section_ok) << c.name;
    }
    EXPECT_FALSE(can_drop_tab_on_row({}, 4, 3, 30)) << "no map while nothing is dragged";
    EXPECT_FALSE(can_drop_tab_on_section({}, 3, 30));
}

TEST_F(BarTabsTest, TheDragMapKnowsEveryTabsGroupAndPin) {
    uint32_t one = add(files_group());
    uint32_t two = add(files_group(), 2);
    wb.tab(two)->pinned = true;
    TabDragMap map = tab_drag_map(wb);
    // Stops here if an entry is missing, as `map[id]` below would insert an empty one.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[one].group, wb.tab(one)->pane_group->uid());
    EXPECT_FALSE(map[one].pinned);
    EXPECT_EQ(map[two].group, wb.tab(two)->pane_group->uid());
    EXPECT_TRUE(map[two].pinned);
}

}  // namespace
}  // namespace zephrin::tab_strip
