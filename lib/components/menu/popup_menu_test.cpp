/*
 * Drives popup menus with simulated keys, clicks, pointer moves and clock steps, and checks
 * selection, dismissal, focus and submenus. The fixture shows a menu inside an Owner view that
 * counts the actions reaching it, and collects dismiss events by entity id in dismissed_. The
 * submenu tests share a root with rows Top, More and Bottom, where More carries the submenu, so
 * two presses of down select row 1 and show it. Pointer positions are computed from recorded
 * bounds, which means the menu must be open and drawn first. Timed tests step the clock and then
 * call run_until_parked so that due tasks can run.
 */
#include "components/menu/popup_menu.h"

#include <gtest/gtest.h>

#include "components/actions.h"
#include "components/menu/test_support/popup_menu_fixture.h"
#include "components/test_support/widget_test.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::components::menu {
namespace {

using namespace std::chrono_literals;

using testing::Owner;
using testing::PopupMenuTest;
using testing::SubmenuTest;
using testing::TestOwnerAction;

// Six calls leave three rows: both leading separators are dropped, and of the pair after A one
// stays.
TEST_F(PopupMenuTest, SeparatorBuilderNeverLeadsOrDoubles) {
    auto menu = make_menu([](PopupMenu& m, gui::App&) {
        m.separator();
        m.separator();
        m.push(item("A"));
        m.separator();
        m.separator();
        m.push(item("B"));
    });
    const auto& items = cx_.read(menu).items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Separator>(items[1]));
}

TEST_F(PopupMenuTest, DownTakesRowZeroThenSkipsUnselectableRows) {
    auto menu = make_menu([](PopupMenu& m, gui::App&) {
        m.label("Group");
        m.push(item("A"));
        m.push(Separator{});
        m.push(item("B", true));
        m.push(item("C"));
    });
    auto window = open(menu);
    // The rows are 0 label, 1 A, 2 separator, 3 disabled B, 4 C. The first press takes row 0 even
    // though it is a label; after that 2 and 3 are skipped, and going past 4 returns to 0.
    const size_t expected[] = {0, 1, 4, 0};
    for (size_t e : expected) {
        window.simulate_keystroke("down");
        EXPECT_EQ(selected(menu), e);
    }
}

TEST_F(PopupMenuTest, UpWrapsToTheLastSelectableRow) {
    auto menu = make_menu([](PopupMenu& m, gui::App&) {
        m.label("Group");
        m.push(item("A"));
        m.push(Separator{});
        m.push(item("B", true));
        m.push(item("C"));
    });
    auto window = open(menu);
    // With nothing selected, up starts from the end at row 4, skips 3 and 2 to reach 1, then
    // passes over the label at 0 and wraps to 4. Row 0 gets no special treatment in this
    // direction.
    const size_t expected[] = {4, 1, 4};
    for (size_t e : expected) {
        window.simulate_keystroke("up");
        EXPECT_EQ(selected(menu), e);
    }
}

// When the search finds no selectable row it settles on row 0 in both directions, and enter on
// that label emits no dismiss event.
TEST_F(PopupMenuTest, AMenuWithoutSelectableRowsSelectsRowZeroAndStaysOpen) {
    auto menu = make_menu([](PopupMenu& m, gui::App&) {
        m.label("One");
        m.push(Separator{});
        m.label("Two");
    });
    auto window = open(menu);
    window.simulate_keystroke("up");
    EXPECT_EQ(selected(menu), 0u);
    window.simulate_keystroke("down");
    EXPECT_EQ(selected(menu), 0u);
    window.simulate_keystroke("enter");
    EXPECT_TRUE(dismissed_.empty());
}

// With no rows there is no row 0 to fall back on, so the selection stays empty.
TEST_F(PopupMenuTest, AnEmptyMenuIgnoresEveryKey) {
    auto menu = make_menu([](PopupMenu&, gui::App&) {});
    auto window = open(menu);
    window.simulate_keystrokes("down up enter");
    EXPECT_EQ(selected(menu), std::nullopt);
    EXPECT_TRUE(dismissed_.empty());
}

TEST_F(PopupMenuTest, SelectionScrollsOnlyRowsPastThePinnedOnes) {
    auto menu = make_menu([](PopupMenu& m, gui::App&) {
        for (int i = 0; i < 20; ++i)
            m.push(item("Row " + std::to_string(i)));
        m.max_height = 200;
        m.pinned_count = 1;
    });
    auto window = open(menu);
    for (int i = 0; i < 16; ++i)
        window.simulate_keystroke("down");
    EXPECT_EQ(selected(menu), 15u);
    // Scroll requests count from the first unpinned row: with one pinned row, row 15 is requested
    // as 15 - 1 = 14.
    EXPECT_EQ(cx_.read(menu).last_scroll_request(), 14u);
    // Four presses reach row 19 and the fifth wraps to the pinned row 0, so the last request is
    // still the one for row 19, which is 18.
    for (int i = 0; i < 5; ++i)
        window.simulate_keystroke("down");
    EXPECT_EQ(selected(menu), 0u) << "wraps to row 0";
    EXPECT_EQ(cx_.read(menu).last_scroll_request(), 19u - 1u) << "row 0 is pinned: no new request";
}

TEST_F(PopupMenuTest, ClickRunsTheHandlerOnceThenDismisses) {
    int runs = 0;
    auto menu = make_menu([&](PopupMenu& m, gui::App&) {
        Item a = item("Run");
        a.handler =
            std::make_shared<RowHandler>([&](const gui::ClickEvent&, gui::Window&, gui::App&) {
                ++runs;
                EXPECT_TRUE(dismissed_.empty()) << "the handler runs before the dismiss event";
            });
        m.push(a);
        Item b = item("Off", true);
        // The disabled row shares the counting handler, so a click that got through would show up
        // in runs.
        b.handler = a.handler;
        m.push(b);
    });
    auto window = open(menu);
    auto off = window.element_bounds("div#popup-menu");
    ASSERT_TRUE(off);
    // Second row: the disabled one.
    auto bounds = cx_.read(menu).bounds();
    // The height is the middle of the second row: 4 padding + 26 first row + 1.75 gap + 13 half a
    // row = 44.75 below the menu's top. The first row's middle is at 4 + 13 = 17.
    window.simulate_click({bounds.origin.x + 30, bounds.origin.y + 4 + 26 + 1.75f + 13});
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(dismissed_.empty());
    window.simulate_click({bounds.origin.x + 30, bounds.origin.y + 4 + 13});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dismissed_.size(), 1u);
}

TEST_F(PopupMenuTest, HoveringADisabledRowAndPressingEnterDoesNothing) {
    auto menu = make_menu([&](PopupMenu& m, gui::App&) {
        m.push(item("On"));
        m.push(item("Off", true));
    });
    auto window = open(menu);
    auto bounds = cx_.read(menu).bounds();
    window.simulate_mouse_move({bounds.origin.x + 30, bounds.origin.y + 4 + 26 + 1.75f + 13});
    // The pointer can select a disabled row, which the arrow keys skip, so enter has to check the
    // row again before it acts.
    EXPECT_EQ(selected(menu), 1u);
    window.simulate_keystroke("enter");
    EXPECT_TRUE(dismissed_.empty());
}

TEST_F(PopupMenuTest, ARowLeftByThePointerLosesTheKeyboardSelection) {
    auto menu = make_menu([&](PopupMenu& m, gui::App&) {
        m.push(item("A"));
        m.push(item("B"));
    });
    auto window = open(menu);
    auto bounds = cx_.read(menu).bounds();
    window.simulate_mouse_move({bounds.origin.x + 30, bounds.origin.y + 4 + 13});
    // The hover has already selected row 0, so this press goes on to row 1. From an empty
    // selection it would give row 0.
    window.simulate_keystroke("down");
    EXPECT_EQ(selected(menu), 1u);
    // The pointer first enters the row that the keyboard selected, so the next move counts as
    // leaving that row.
    window.simulate_mouse_move({bounds.origin.x + 30, bounds.origin.y + 4 + 26 + 1.75f + 13});
    window.simulate_mouse_move({700, 500});
    EXPECT_EQ(selected(menu), std::nullopt);
}

TEST_F(PopupMenuTest, ActionRowsDispatchToTheRestoredFocusAfterDismissing) {
    auto menu = make_menu([&](PopupMenu& m, gui::App&) {
        Item a = item("Act");
        m.push(with_action(a, TestOwnerAction{}));
    });
    auto window = open(menu);
    window.simulate_keystrokes("down enter");
    EXPECT_EQ(dismissed_.size(), 1u);
    // The count is kept by the Owner around the menu, so the action must have travelled along a
    // focus path that includes it.
    EXPECT_EQ(cx_.read(*owner_).owner_actions, 1);
}

TEST_F(SubmenuTest, EnterOnASubmenuRowDoesNothingAndRightEntersIt) {
    build();
    window_->simulate_keystrokes("down down");
    EXPECT_EQ(selected(*root_), 1u);
    window_->simulate_keystroke("enter");
    EXPECT_TRUE(dismissed_.empty());
    // Until this key the submenu is merely shown: entering it selects its first row and moves the
    // focus. Leaving clears the inner selection but keeps row 1 selected in the root.
    window_->simulate_keystroke("right");
    EXPECT_EQ(selected(*sub_), 0u);
    EXPECT_TRUE(window_->window().is_focused(cx_.read(*sub_).focus_handle()));
    window_->simulate_keystroke("left");
    EXPECT_EQ(selected(*sub_), std::nullopt);
    EXPECT_EQ(selected(*root_), 1u);
    EXPECT_TRUE(window_->window().is_focused(cx_.read(*root_).focus_handle()));
}

TEST_F(SubmenuTest, ARootMenuOpeningLeftMirrorsTheArrows) {
    // This variant uses a window 400 px wide and moves the menu to x = 300, which leaves 100 px on
    // the right. Left then enters the submenu and right leaves it.
    build(true);
    EXPECT_NE(cx_.read(*root_).submenu_corner() & kOpensLeft, 0);
    window_->simulate_keystrokes("down down left");
    EXPECT_EQ(selected(*sub_), 0u);
    window_->simulate_keystroke("right");
    EXPECT_EQ(selected(*sub_), std::nullopt);
    EXPECT_TRUE(window_->window().is_focused(cx_.read(*root_).focus_handle()));
}

TEST_F(SubmenuTest, ArrowsWithoutASubmenuReachTheOwner) {
    build();
    // Row 0 has no submenu, so the menu lets the left action pass on to the Owner.
    window_->simulate_keystrokes("down left");
    EXPECT_EQ(cx_.read(*owner_).passed_left, 1);
}

TEST_F(SubmenuTest, EscapeInTheSubmenuDismissesTheWholeChain) {
    build();
    window_->simulate_keystrokes("down down right escape");
    ASSERT_EQ(dismissed_.size(), 2u);
    // The inner menu reports first and its parent second. The focus ends on the handle that build
    // stored as the root's restore_focus.
    EXPECT_EQ(dismissed_[0], sub_->id());
    EXPECT_EQ(dismissed_[1], root_->id());
    EXPECT_TRUE(window_->window().is_focused(*restore_));
}

TEST_F(SubmenuTest, EscapeInARootWhoseSubmenuIsOpenDoesNothing) {
    build();
    // The submenu is shown but not entered, so the key arrives at the root while its submenu is
    // open.
    window_->simulate_keystrokes("down down escape");
    EXPECT_TRUE(dismissed_.empty());
}

TEST_F(SubmenuTest, PressingOutsideBothClosesBoth) {
    build();
    window_->simulate_keystrokes("down down");
    // A nonzero width proves that the submenu was drawn, without which a press outside both would
    // test just the root.
    ASSERT_GT(cx_.read(*sub_).bounds().size.width, 0);
    window_->simulate_mouse_down({780, 580});
    EXPECT_EQ(dismissed_.size(), 2u);
}

TEST_F(SubmenuTest, PressingInsideTheParentLeavesItToTheParentsRows) {
    build();
    window_->simulate_keystrokes("down down");
    auto parent = cx_.read(*root_).bounds();
    // The point is inside the root's top padding, above its first row. It is outside the submenu,
    // which must not take the press as a reason to dismiss.
    window_->simulate_mouse_down({parent.origin.x + 5, parent.origin.y + 2});
    EXPECT_TRUE(dismissed_.empty());
}

TEST_F(SubmenuTest, AimKeepsTheSubmenuWhileThePointerHeadsForIt) {
    build();
    window_->simulate_keystrokes("down down");
    auto path = aim_path();
    ASSERT_TRUE(path);
    // This move stays on the submenu's own row and supplies the last position from which the next
    // move's direction is judged.
    window_->simulate_mouse_move(path->start);
    EXPECT_EQ(selected(*root_), 1u);
    window_->simulate_mouse_move(path->sibling);
    EXPECT_EQ(selected(*root_), 1u) << "crossing a sibling inside the triangle waits";
    // The delay is 300 ms: nothing changes at 299, and one more millisecond selects the sibling.
    cx_.advance_clock(299ms);
    window_->run_until_parked();
    EXPECT_EQ(selected(*root_), 1u);
    cx_.advance_clock(1ms);
    window_->run_until_parked();
    EXPECT_EQ(selected(*root_), 2u) << "stopping on the sibling selects it after the delay";
}

TEST_F(SubmenuTest, TheFirstMoveAndMovesAwaySelectAtOnce) {
    build();
    window_->simulate_keystrokes("down down");
    auto parent = cx_.read(*root_).bounds();
    // The middle of row 1: 1 + 4 + 26 + 1.75 + 13 = 45.75 below the menu's top. Adding 27.75, a
    // row of 26 and a gap of 1.75, gives the middle of row 2.
    float row1 = parent.origin.y + 1 + 4 + 26 + 1.75f + 13;
    // The keyboard left no last position: the first move selects even with the submenu open.
    window_->simulate_mouse_move({parent.origin.x + 20, row1 + 27.75f});
    EXPECT_EQ(selected(*root_), 2u);
    window_->simulate_mouse_move({parent.origin.x + 20, row1});
    EXPECT_EQ(selected(*root_), 1u);
    // Straight down: outside the triangle.
    window_->simulate_mouse_move({parent.origin.x + 20, row1 + 27.75f});
    EXPECT_EQ(selected(*root_), 2u);
}

TEST_F(SubmenuTest, AKeyWhileTheDelayIsPendingCancelsIt) {
    ASSERT_TRUE(aim_past_a_sibling());
    EXPECT_TRUE(cx_.read(*root_).aim().delay_task.has_value());
    // The key drops both the waiting task and the last position, so the next pointer move counts
    // as a first one. Selection moves from row 1 to 0.
    window_->simulate_keystroke("up");
    EXPECT_FALSE(cx_.read(*root_).aim().delay_task.has_value());
    EXPECT_FALSE(cx_.read(*root_).aim().last_position.has_value());
    EXPECT_EQ(selected(*root_), 0u);
    // A full second is well past the delay, so a task that had survived would have selected row 2
    // by now.
    cx_.advance_clock(1s);
    window_->run_until_parked();
    EXPECT_EQ(selected(*root_), 0u);
}

TEST_F(SubmenuTest, ReachingTheSubmenuInTimeKeepsItOpen) {
    ASSERT_TRUE(aim_past_a_sibling());
    auto sub = cx_.read(*sub_).bounds();
    // The pointer arrives inside the submenu before the delay ends, and the sibling must then not
    // be selected when the time is up.
    window_->simulate_mouse_move({sub.origin.x + 20, sub.origin.y + 10});
    cx_.advance_clock(1s);
    window_->run_until_parked();
    EXPECT_EQ(selected(*root_), 1u);
}

TEST_F(SubmenuTest, ClosingTheMenuWhileTheDelayIsPendingMakesItANoOp) {
    ASSERT_TRUE(aim_past_a_sibling());
    auto weak = root_->downgrade();
    // Both the Owner and the fixture hold the menu. Each has to let go, and the window has to
    // settle, before the weak handle can fail to upgrade.
    cx_.update(*owner_, [](Owner& o, gui::Context<Owner>& cx) {
        o.menu.reset();
        cx.notify();
    });
    root_.reset();
    window_->run_until_parked();
    EXPECT_FALSE(weak.upgrade());
    // The time of the delay passes with the menu gone. There is no value left to compare: the test
    // passes if running the clock does no harm.
    cx_.advance_clock(1s);
    window_->run_until_parked();
}

}  // namespace
}  // namespace zephrin::components::menu
