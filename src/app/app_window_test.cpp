/*
 * Drives the application window without a person at it: keystrokes, mouse events and a hand-moved
 * clock go in, and the tests read back the workbench model, the named elements' bounds or the
 * rendered pixels. Changes made straight to the model go through `cx.update` and end with
 * `notify`, so that the window draws them. `run_until_parked` then lets pending work finish before
 * anything is read. Bounds are copies of one layout, so they are fetched again wherever an earlier
 * step has moved the element. ASSERT guards what later lines index or dereference, while EXPECT
 * lets a test carry on.
 */
#include "app/app_window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "alerts/alerts.h"
#include "app/key_bindings.h"
#include "app/notices.h"
#include "app/test_support/app_window_fixture.h"
#include "app_state/store.h"
#include "assets/assets.h"
#include "base/testing/env.h"
#include "chrome/sidebar_motion.h"
#include "components/input/actions.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/input/keystroke.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_content.h"
#include "settings/settings_global.h"
#include "workbench/test_support/fixture.h"

namespace zephrin::app {
namespace {

using testing::AppWindowTest;
using testing::centre;
using testing::SidebarTest;
using workbench::testing::FakeRaw;

// Digits count from one on the keyboard and from zero in the result: ctrl-9 gives index 8 and
// ctrl-alt-3 gives workspace 2. Zero has no place in that count, so ctrl-0 is no window key.
TEST(WindowKeys, TabsKeepCtrlDigitAndWorkspacesTakeCtrlAlt) {
    struct Case {
        const char* keys;
        std::optional<WindowKey> expected;
    };
    using K = WindowKey::Kind;
    // The last four rows are near misses: a digit out of range, an extra Shift, Alt without Ctrl,
    // and a page key without Alt. They have to yield nullopt so that the window does not take a
    // chord meant for something else.
    std::vector<Case> cases = {
        {"ctrl-1", WindowKey{K::Tab, 0}},
        {"ctrl-9", WindowKey{K::Tab, 8}},
        {"ctrl-alt-3", WindowKey{K::Workspace, 2}},
        {"ctrl-alt-pageup", WindowKey{K::PreviousWorkspace}},
        {"ctrl-alt-pagedown", WindowKey{K::NextWorkspace}},
        {"ctrl-0", std::nullopt},
        {"ctrl-shift-1", std::nullopt},
        {"alt-1", std::nullopt},
        {"ctrl-pageup", std::nullopt},
    };
    for (const auto& c : cases) {
        // The chord is streamed into the message because all rows share this one line, and a
        // failure would not otherwise tell which row it was.
        EXPECT_EQ(window_key(gui::parse_keystroke(c.keys)), c.expected) << c.keys;
    }
}

// Calls the frame arithmetic directly with a window size, a page and a wished sidebar width, so no
// window is opened.
TEST(WindowFrame, TheTabViewInsetsItsPanesAndTheHomePageShowsTheRailOnly) {
    Frame tabs = window_frame(1100, 740, workbench::Page::Tabs, 220);
    EXPECT_EQ(tabs.sidebar_width, 220);
    // The panes start 9 px right of the 220 px sidebar and keep 8 px free on the other sides: 229
    // + 863 + 8 = 1100 across and 8 + 724 + 8 = 740 down.
    EXPECT_EQ(tabs.pane_rect, (layout::Rect{229, 8, 863, 724}));
    Frame home = window_frame(1100, 740, workbench::Page::Home, 220);
    EXPECT_FALSE(home.with_tabs);
    // The home page has no such margin at the right and bottom: 49 + 1051 = 1100 and 33 + 707 =
    // 740. The sidebar width of 220 passed in does not move its left edge, which lies at 49.
    EXPECT_EQ(home.pane_rect, (layout::Rect{49, 33, 1051, 707}));
    // A wished width is not taken as it is: in a window 800 px wide, 500 comes back as 360.
    EXPECT_EQ(window_frame(800, 480, workbench::Page::Tabs, 500).sidebar_width, 360);
}

// Pauses and resumes of the awake clock re-arm the idle timer and save a fresh checkpoint; a burst
// of them before the window answers is one save.
TEST_F(AppWindowTest, AwakeClockChangesReachTheWindowOnceAndSaveOnce) {
    zephrin::testing::TempDir state{"awake-signal"};
    int checkpoints = 0;
    // The callback is how the test sees a save: the store asks it for a checkpoint, and the
    // counter goes up by one each time.
    auto launched = app_state::open_store_at_launch(
        std::make_shared<agent::AgentStores>(), Result<std::filesystem::path>(state.path()), [&] {
            ++checkpoints;
            return clock.checkpoint();
        });
    // The counts below can stand for saves only if the store is able to write, so the test stops
    // here when it has no writer.
    ASSERT_TRUE(launched.store.has_writer());
    // The window is created by hand because it needs the address of this test's own store. It goes
    // into the fixture's `entity`, through which the fixture and the cleanup at the end reach it.
    entity = AppWindow::create(cx.app(), clock, std::nullopt, "/tmp/zephrin-home", &launched.store);
    auto w = gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    w.run_until_parked();
    // Opening the window may already have taken checkpoints, so the test counts from here and not
    // from zero.
    int before = checkpoints;
    // All three calls come before the window gets a chance to run. The last one repeats the value
    // already set, and the whole burst still has to end in a single checkpoint.
    clock.set_running(false);
    clock.set_running(true);
    clock.set_running(true);
    w.run_until_parked();
    EXPECT_EQ(checkpoints, before + 1);
    // The next change is noticed again.
    clock.set_running(false);
    w.run_until_parked();
    EXPECT_EQ(checkpoints, before + 2);
    // `launched` is a local, while `entity` belongs to the fixture and would outlive it. Dropping
    // the handle here keeps the window from holding a pointer to a store that is already
    // destroyed.
    entity.reset();
}

// Every two seconds of the window's clock the chats' sessions reach the chat homes.
TEST_F(AppWindowTest, ChatHomesFollowTheChatsEveryTwoSeconds) {
    auto w = open();
    // The tab is put straight into the workbench, with a chat that already has a session, so
    // nothing but the passing of time is left to wait for.
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& bench = a.workbench();
        bench.insert_tab(bench.active_workspace, workbench::testing::chat_group("session-1"),
                         workbench::Preview::No, workbench::Placement::Top);
        c.notify();
    });
    w.run_until_parked();
    // Inserting and drawing the tab records nothing by itself; the entry comes from the timer.
    EXPECT_TRUE(wb().chat_homes.empty());
    // 1999 ms and then 1 ms put the two checks on either side of the 2000 ms mark, which pins the
    // period from both directions.
    cx.advance_clock(std::chrono::milliseconds(1999));
    w.run_until_parked();
    EXPECT_TRUE(wb().chat_homes.empty());
    cx.advance_clock(std::chrono::milliseconds(1));
    w.run_until_parked();
    ASSERT_EQ(wb().chat_homes.size(), 1u);
    EXPECT_EQ(wb().chat_homes[0].session, "session-1");
    EXPECT_EQ(wb().chat_homes[0].workspace, wb().active_workspace);
}

// A preview tab stays one while it shows a single pane; splitting it keeps it as a regular tab,
// and a stale one is in use again.
TEST_F(AppWindowTest, ASplitPreviewTabBecomesARegularTab) {
    auto w = open();
    uint32_t id = 0;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& bench = a.workbench();
        id = bench.insert_tab(bench.active_workspace, workbench::testing::files_group(),
                              workbench::Preview::Yes, workbench::Placement::Top);
        // Set by hand so that the split below has two flags to clear, the preview one and this
        // one.
        bench.tab(id)->stale = true;
        c.notify();
    });
    w.run_until_parked();
    // Being drawn must not turn the preview into a regular tab, or the check after the split would
    // pass without the split having done anything.
    ASSERT_TRUE(wb().tab(id)->preview);
    // The key acts on the tab on show, so this relies on the inserted tab having become the active
    // one.
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    ASSERT_EQ(wb().tab(id)->pane_group->pane_count(), 2u);
    EXPECT_FALSE(wb().tab(id)->preview);
    EXPECT_FALSE(wb().tab(id)->stale);
}

// `open()` without a session gives a window with no tab, which is why the tab made by Ctrl+N is
// `tabs[0]` and its pane has id 1.
TEST_F(AppWindowTest, AFreshWindowShowsTheEmptyTabViewAndCtrlNOpensATab) {
    auto w = open();
    EXPECT_TRUE(shows(w, "div#empty-tab"));
    EXPECT_TRUE(shows(w, "div#rail"));
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), 1u);
    // The new tab is also made the active one; otherwise the placeholder would still be on show
    // and pane 1 would not be drawn.
    EXPECT_EQ(wb().active_tab, wb().tabs[0].id);
    EXPECT_FALSE(shows(w, "div#empty-tab"));
    EXPECT_TRUE(shows(w, "div#pane#1"));
    EXPECT_TRUE(shows(w, "div#tab#1"));
}

// The divider follows the pointer only as far as the smaller pane can shrink. Past that point the
// pane keeps its minimum width.
TEST_F(AppWindowTest, CtrlDSplitsThePaneAndItsDividerStopsAtTheMinimum) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    const auto& group = *wb().tabs[0].pane_group;
    ASSERT_EQ(group.pane_count(), 2u);
    auto divider = w.element_bounds("div#divider#2");
    ASSERT_TRUE(divider);
    gui::Point<> grab{divider->origin.x + divider->size.width / 2,
                      divider->origin.y + divider->size.height / 2};
    w.simulate_mouse_down(grab);
    // The move goes 2000 px left, further than the window is wide, so the width measured later is
    // the stop and not the pointer's place, wherever the divider began.
    w.simulate_mouse_move({grab.x - 2000, grab.y}, gui::MouseButton::Left);
    w.simulate_mouse_up({grab.x - 300, grab.y});
    w.run_until_parked();
    auto first = w.element_bounds("div#pane#1");
    ASSERT_TRUE(first);
    // Both panes are chats, which keep 260 px at the default zoom.
    EXPECT_FLOAT_EQ(first->size.width, 260.0f);
    EXPECT_FALSE(shows(w, "div#pane-resize-layer")) << "the drag ended with the release";
}

// Dragging the divider between two panes moves their boundary with the pointer, and the saved
// session carries the new proportion.
TEST_F(AppWindowTest, DraggingAPaneDividerMovesTheBoundaryAndTheSessionKeepsIt) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    auto first = w.element_bounds("div#pane#1");
    auto second = w.element_bounds("div#pane#2");
    auto divider = w.element_bounds("div#divider#2");
    ASSERT_TRUE(first && second && divider);
    // With two panes the root of the layout is a split, so `std::get` finds a SplitNode. On a lone
    // pane it would throw instead.
    const float ratio =
        std::get<app_state::SplitNode>(wb().session_state({}).tabs[0].pane_group.layout.root->node)
            .ratio;
    // Two drags in opposite directions, 120 right and then 200 left, leave the boundary 80 px left
    // of its start. A drag measured from a stale position would not add up to that.
    for (float dx : {120.0f, -200.0f}) {
        // The divider has moved since the last pass, so its bounds are fetched anew; a press at
        // the old place would miss it.
        const gui::Point<> grab = centre(*w.element_bounds("div#divider#2"));
        w.simulate_mouse_down(grab);
        w.simulate_mouse_move({grab.x + dx / 2, grab.y}, gui::MouseButton::Left);
        // The pointer also drifts 40 px down, which must not matter to a divider that moves
        // sideways.
        w.simulate_mouse_move({grab.x + dx, grab.y + 40}, gui::MouseButton::Left);
        w.simulate_mouse_up({grab.x + dx, grab.y + 40});
        w.run_until_parked();
    }
    auto first_after = w.element_bounds("div#pane#1");
    auto second_after = w.element_bounds("div#pane#2");
    ASSERT_TRUE(first_after && second_after);
    // What one pane loses the other gains. A first pane 400 px wide would go to 520 and then to
    // 320, and the second would end 80 px wider than it began.
    EXPECT_FLOAT_EQ(first_after->size.width, first->size.width - 80);
    EXPECT_FLOAT_EQ(second_after->size.width, second->size.width + 80);
    EXPECT_FLOAT_EQ(w.element_bounds("div#divider#2")->origin.x, divider->origin.x - 80);
    const auto saved = wb().session_state({});
    const float after =
        std::get<app_state::SplitNode>(saved.tabs[0].pane_group.layout.root->node).ratio;
    // The ratio shrinks along with the first pane, so it is that pane's share of the split.
    EXPECT_LT(after, ratio);
    EXPECT_EQ(saved.tabs[0].pane_group.layout, wb().tabs[0].pane_group->layout());
}

TEST_F(AppWindowTest, ThePaneControlsUnfoldThenSplitAndCloseThePane) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#split-right#1")) << "the controls start folded";
    // Looks the element up at the moment of the click, because the controls move as they fold and
    // unfold. ASSERT inside a lambda leaves only the lambda: when the element is missing the click
    // is skipped and the test goes on.
    auto click = [&](std::string_view name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << w.element_tree();
        w.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.run_until_parked();
    };
    // A move without a pressed button, which is what folds and unfolds the controls.
    auto hover = [&](std::string_view name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << w.element_tree();
        w.simulate_mouse_move({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.run_until_parked();
    };
    hover("div#reveal-pane-controls#1");
    EXPECT_TRUE(shows(w, "div#split-right#1")) << "the pointer over the controls unfolds them";
    EXPECT_FALSE(shows(w, "div#pane-grip#1")) << "a lone pane has nothing to drag";
    click("div#split-right#1");
    ASSERT_EQ(wb().tabs[0].pane_group->pane_count(), 2u);
    // The split hands the focus to the new pane, although the button belonged to pane 1.
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 2u);
    hover("div#pane#2");
    EXPECT_FALSE(shows(w, "div#split-right#1")) << "leaving the controls folds them";
    hover("div#reveal-pane-controls#1");
    // The grip appears now that pane 1 has a neighbour it could be dragged to; the same controls
    // had none while the pane was alone.
    EXPECT_TRUE(shows(w, "div#pane-grip#1"));
    click("div#close#1");
    ASSERT_EQ(wb().tabs[0].pane_group->pane_count(), 1u);
    // The remaining pane keeps its id 2 after pane 1 is closed. Ids are not handed out anew to
    // fill the gap.
    EXPECT_TRUE(wb().tabs[0].pane_group->item(2));
}

// Resting on "more" unfolds the controls and puts the close button under the pointer: the press
// meant for "more" leaves the pane open; a later press closes it.
TEST_F(AppWindowTest, APressOnTheFoldedControlsDoesNotCloseThePane) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    // A lambda that returns a value cannot use ASSERT, which returns nothing. A missing element is
    // therefore reported by EXPECT, and the caller gets the point 0,0.
    auto centre_of = [&](std::string_view name) {
        auto b = w.element_bounds(name);
        EXPECT_TRUE(b) << name << "\n" << w.element_tree();
        return b ? centre(*b) : gui::Point<>{};
    };
    w.simulate_mouse_move(centre_of("div#reveal-pane-controls#1"));
    w.run_until_parked();
    w.simulate_click(centre_of("div#split-right#1"));
    w.run_until_parked();
    ASSERT_EQ(wb().tabs[0].pane_group->pane_count(), 2u);
    // Takes the pointer off pane 1 so that its controls fold again; the rest of the test has to
    // begin from the folded state.
    w.simulate_mouse_move(centre_of("div#pane#2"));
    w.run_until_parked();
    auto more = w.element_bounds("div#reveal-pane-controls#1");
    ASSERT_TRUE(more) << w.element_tree();
    // At the button's right end, where the close button comes to lie.
    const gui::Point<> at{more->origin.x + more->size.width - 4,
                          more->origin.y + more->size.height / 2};
    // From here on the pointer stays at this one point. The button under it changes because the
    // controls unfold, not because the pointer moves.
    w.simulate_mouse_move(at);
    w.run_until_parked();
    auto close = w.element_bounds("div#close#1");
    ASSERT_TRUE(close) << "resting on it unfolds the controls";
    // Without this overlap the next click would miss the close button anyway, and the pane staying
    // open would prove nothing.
    ASSERT_TRUE(close->contains(at)) << "the close button lies under the pointer";
    w.simulate_click(at);
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->pane_count(), 2u)
        << "the press meant for more closes nothing";
    EXPECT_TRUE(shows(w, "div#close#1"));
    // The same point and the same button as before: the one difference is that a press has already
    // gone by since the controls unfolded.
    w.simulate_click(at);
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->pane_count(), 1u) << "a second press is meant";
}

TEST_F(AppWindowTest, ARightPressOpensThePaneMenuWhosePinTabPinsTheTab) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    auto pane = w.element_bounds("div#pane#1");
    ASSERT_TRUE(pane);
    // This local point hides the helper function `centre` for the rest of the test.
    gui::Point<> centre{pane->origin.x + pane->size.width / 2,
                        pane->origin.y + pane->size.height / 2};
    w.simulate_mouse_down(centre, gui::MouseButton::Right);
    w.simulate_mouse_up(centre, gui::MouseButton::Right);
    w.run_until_parked();
    // The menu rows are found by their text in the printed element tree, not by an element name as
    // in the other tests.
    std::string tree = w.element_tree();
    ASSERT_NE(tree.find("\"Pin Tab\""), std::string::npos) << tree;
    ASSERT_NE(tree.find("\"Close pane\""), std::string::npos) << tree;
    // Where the text "Pin Tab" sits: `text "Pin Tab" x,y wxh` in the tree.
    std::optional<gui::Bounds<>> row;
    // The quotes are part of the label, so a longer text that merely contains these words does not
    // match, and the numbers follow right after it.
    const std::string label = "\"Pin Tab\"";
    float x = 0, y = 0, width = 0, height = 0;
    // Reading starts behind the label, and all four numbers must be found. A tree holding `"Pin
    // Tab" 300,200 52x16` gives the origin 300,200 and the size 52 by 16, so the click below lands
    // on 302,208.
    if (std::sscanf(tree.c_str() + tree.find(label) + label.size(), " %f,%f %fx%f", &x, &y, &width,
                    &height) == 4)
        row = gui::Bounds<>{{x, y}, {width, height}};
    ASSERT_TRUE(row) << tree;
    w.simulate_click({row->origin.x + 2, row->origin.y + row->size.height / 2});
    w.run_until_parked();
    EXPECT_TRUE(wb().tabs[0].pinned);
    EXPECT_FALSE(w.element_tree().find("\"Pin Tab\"") != std::string::npos) << "the menu closed";
}

TEST_F(AppWindowTest, TheRailShowsHomeAndTheWorkspaceTileBringsTheTabsBack) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    auto home = w.element_bounds("div#home");
    ASSERT_TRUE(home);
    // A few pixels inside the corner are enough, as the whole element takes the click.
    w.simulate_click({home->origin.x + 4, home->origin.y + 4});
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Home);
    EXPECT_TRUE(shows(w, "div#home-usage"));
    EXPECT_FALSE(shows(w, "div#tab-column")) << "the home page shows the rail alone";
    // The tile stands in the rail, which the home page still shows, so it is the way back from
    // there.
    auto tile = w.element_bounds("div#workspace#1");
    ASSERT_TRUE(tile);
    w.simulate_click({tile->origin.x + 4, tile->origin.y + 4});
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Tabs);
    // The tab opened before the visit to the home page is still there and drawn again.
    EXPECT_TRUE(shows(w, "div#pane#1"));
}

// Tabs 0 and 1 belong to workspace 1 and tab 2 to workspace 2. The digits therefore pick by
// position: ctrl-2 takes the second tab, ctrl-alt-2 the second workspace.
TEST_F(AppWindowTest, CtrlDigitPicksATabAndCtrlAltDigitAWorkspace) {
    app_state::SessionState s = app_state::testing::minimal_session();
    s.workspaces.push_back(workbench::Workbench::new_workspace(2, "/tmp/two"));
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/b"}));
    s.tabs.push_back(app_state::testing::tab_in(2, app_state::FilesState{"/tmp/two"}));
    auto w = open(s);
    uint32_t second = wb().tabs[1].id;
    w.simulate_keystroke("ctrl-2");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, second);
    w.simulate_keystroke("ctrl-alt-2");
    w.run_until_parked();
    EXPECT_EQ(wb().active_workspace, 2u);
    // Changing the workspace changes the active tab as well, since the tab that was active lies in
    // the workspace just left.
    EXPECT_EQ(wb().active_tab, wb().tabs[2].id);
    // The ends of the workspace list stay put; inside it the keys step.
    struct Step {
        const char* keys;
        uint32_t workspace;
    };
    // Starting in workspace 2, the steps give 2, 1, 1, 2, and so touch both ends. The last key
    // asks for a ninth workspace where there are two, and leaves the choice alone.
    for (const Step& step :
         {Step{"ctrl-alt-pagedown", 2}, Step{"ctrl-alt-pageup", 1}, Step{"ctrl-alt-pageup", 1},
          Step{"ctrl-alt-pagedown", 2}, Step{"ctrl-alt-9", 2}}) {
        w.simulate_keystroke(step.keys);
        w.run_until_parked();
        EXPECT_EQ(wb().active_workspace, step.workspace) << step.keys;
    }
}

// Without vertical tabs Ctrl+digit counts the tabs the bar shows: the active workspace's, without
// those closed from the bar and the stale ones that are not active.
TEST_F(AppWindowTest, CtrlDigitCountsTheTabsOfTheBar) {
    app_state::SessionState s = app_state::testing::minimal_session();
    for (const char* folder : {"/tmp/app/b", "/tmp/app/c", "/tmp/app/d"})
        s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{folder}));
    // Of the four tabs one is now closed from the bar and one is stale, so the bar shows two: the
    // session's own first tab and the last one added.
    s.tabs[1].bar_closed = true;
    s.tabs[2].stale = true;
    auto w = open(s);
    // The stale tab goes to the end of the list; the visible one is the other.
    uint32_t last = 0;
    // Finds the one remaining tab by its flags and not by its index, because opening the session
    // reorders the list. Zero stands for not found.
    for (const auto& t : wb().tabs)
        if (!t.bar_closed && !t.stale && t.id != wb().active_tab)
            last = t.id;
    ASSERT_NE(last, 0u);
    // Counting every tab of the workspace instead could land on a tab the bar does not show;
    // counting the bar gives the tab found above.
    w.simulate_keystroke("ctrl-2");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, last);
    w.simulate_keystroke("ctrl-3");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, last) << "a third visible tab does not exist";
}

TEST_F(AppWindowTest, AFrameDrawnWhileQuittingStartsNoTask) {
    // A first tab that goes dormant once left long enough (a terminal would not).
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second = app_state::FilesState{"/tmp/app"};
    auto w = open(s);
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();  // the first tab was left: its idle time runs
    // Twice the idle limit passes on the raw time source, so the tab that was left is overdue when
    // the next frame is drawn.
    raw.advance(workbench::kIdleSeconds * 2);
    // Takes the stale flag of each tab in list order, so that one comparison covers all of them.
    const auto retired = [&] {
        std::vector<bool> stale;
        for (const auto& t : wb().tabs)
            stale.push_back(t.stale);
        return stale;
    };
    const std::vector<bool> before = retired();
    // The quit has to come before the notify and the draw, as the frame under test is one drawn
    // after quitting has begun.
    cx.app().quit();
    cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
    w.draw();  // would start the idle timer; the framework refuses tasks once quitting began
    EXPECT_EQ(retired(), before) << "the last snapshot holds every tab as it is";
}

TEST_F(AppWindowTest, ANoticeShowsUntilItIsClicked) {
    auto w = open();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        // The text is posted straight to the window, as no failing restore is needed to see how a
        // notice behaves.
        a.post_notice("Cannot restore session: bad");
        c.notify();
    });
    w.run_until_parked();
    auto card = w.element_bounds("div#notice#0");
    ASSERT_TRUE(card);
    EXPECT_NE(w.element_tree().find("Cannot restore session: bad"), std::string::npos);
    w.simulate_click({card->origin.x + 4, card->origin.y + 4});
    w.run_until_parked();
    // Both sides are checked: the notice has left the list, and its card is no longer drawn.
    EXPECT_TRUE(cx.read(*entity).notices().list().empty());
    EXPECT_FALSE(shows(w, "div#notice#0"));
}

// A notice from the launch ("Cannot restore session: …", "Settings unavailable: …") is drawn
// over the page the window opens with, not under it.
TEST_F(AppWindowTest, ANoticeIsDrawnOverThePage) {
    auto w = open();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        // Gives the page a tab, so that there is something the notice could end up beneath.
        a.parts().opener.open_initial_tab();
        a.post_notice("Settings unavailable: bad");
        c.notify();
    });
    w.run_until_parked();
    w.draw();
    auto card = w.element_bounds("div#notice#0");
    ASSERT_TRUE(card);
    // The element tree tells where the card lies but not what covers it, so the test looks at the
    // finished pixels.
    const std::vector<uint8_t> rgba = w.render_rgba();
    const gui::Size<> size = w.window().native().content_size();
    const float scale = w.window().native().scale_factor();
    // Bounds are in logical units and the image in device pixels. With a scale factor of 2, a card
    // whose left edge is at 700 is sampled at column (700 + 6) * 2 = 1412.
    const auto px = static_cast<size_t>((card->origin.x + 6) * scale);
    const auto py = static_cast<size_t>((card->origin.y + card->size.height / 2) * scale);
    const size_t row = static_cast<size_t>(size.width * scale);
    // Pixels lie row by row with four bytes each, red first, so the row number times the row's
    // length plus the column gives the pixel.
    const uint8_t* p = &rgba[(py * row + px) * 4];
    // Packs red, green and blue into one number to match the form of the theme's colour. The
    // fourth byte, alpha, is left out.
    const uint32_t seen = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    EXPECT_EQ(seen, role::notice_surface) << std::hex << seen;
    w.simulate_click({card->origin.x + 4, card->origin.y + 4});
    w.run_until_parked();
    EXPECT_TRUE(cx.read(*entity).notices().list().empty()) << "the click reached the notice";
}

// A notice lies over the tab's panes, where it can be seen and clicked away.
TEST_F(AppWindowTest, ANoticeLiesOverTheOpenTab) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    ASSERT_FALSE(wb().tabs.empty());
    // The notice arrives while a tab is already open, so its card has to come out on top of panes
    // that were drawn before it.
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.post_notice("Cannot save settings: Is a directory");
        c.notify();
    });
    w.run_until_parked();
    auto card = w.element_bounds("div#notice#0");
    ASSERT_TRUE(card);
    w.simulate_click({card->origin.x + 4, card->origin.y + 4});
    w.run_until_parked();
    EXPECT_TRUE(cx.read(*entity).notices().list().empty()) << "the click reached the card";
}

TEST_F(AppWindowTest, ASimulatorPaneSaysItIsUnavailable) {
    app_state::SessionState s = app_state::testing::minimal_session();
    // The device fills the only pane of the restored session, in place of what the minimal session
    // had there.
    s.tabs[0].pane_group.panes[0].second =
        app_state::SimulatorDevice{"ABCD", "iPhone 15", "iOS 17", std::nullopt};
    auto w = open(s);
    EXPECT_NE(w.element_tree().find("div#pane#1"), std::string::npos);
    // The pane's item must give back the device it was restored from, or the next save of the
    // session would lose it. `std::get` throws if the pane holds another kind of state.
    EXPECT_EQ(
        std::get<app_state::SimulatorDevice>(wb().tabs[0].pane_group->item(1)->saved_state()).udid,
        "ABCD");
}

namespace {

// A window on a terminal tab whose pane 1 was split with a file browser (pane 2) to its right;
// with `unfold`, pane 1's controls are unfolded, its grip among them.
gui::TestWindow open_split_terminal(AppWindowTest& t, bool unfold) {
    auto w = t.open(AppWindowTest::terminal_session());
    const uint32_t tab = t.wb().tabs[0].id;
    // Has to follow the opening, which creates the entity. The split is made on the model
    // directly, so it does not depend on a key or a button working.
    t.cx.update(*t.entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(tab)->pane_group;
        group.split(layout::PaneSide::Right, app_state::FilesState{"/tmp/app"});
        if (unfold)
            group.hovered_pane = 1;
        c.notify();
    });
    w.run_until_parked();
    return w;
}

// Presses pane 1's grip and moves the pointer on to `to`, past the drag threshold on the way;
// the button stays down.
void drag_grip_to(gui::TestWindow& w, gui::Point<> to) {
    // The grip is there when pane 1 has a neighbour and its controls are unfolded, so callers set
    // up both first. If it is missing, ASSERT leaves this helper alone and the calling test goes
    // on.
    auto grip = w.element_bounds("div#pane-grip#1");
    ASSERT_TRUE(grip) << w.element_tree();
    w.simulate_mouse_down(centre(*grip));
    w.simulate_mouse_move({centre(*grip).x + 10, centre(*grip).y}, gui::MouseButton::Left);
    w.simulate_mouse_move(to, gui::MouseButton::Left);
}

}  // namespace

// Pressing a pane with any button, or scrolling it, is use of its tab: the idle deadline starts
// again and a dormant tab on show is live again.
// A tab whose only pane is a video shows it over the whole content area, without a frame; with
// a second pane the tiles come back.
TEST_F(AppWindowTest, ALoneVideoFillsTheContentAreaWithoutAFrame) {
    app_state::SessionState s = app_state::testing::minimal_session();
    // The path decides that this pane is a video: further down the same kind of state with a .txt
    // path behaves as an ordinary document.
    s.tabs[0].pane_group.panes[0].second =
        app_state::DocumentState{"/tmp/app", "/tmp/app/clip.mp4", std::nullopt};
    auto w = open(s);
    auto video = w.element_bounds("div#video-tab");
    ASSERT_TRUE(video) << w.element_tree();
    EXPECT_FALSE(shows(w, "div#pane#1"));
    // The expected rectangle comes from the window's own chrome calculation, so the test does not
    // depend on the sizes of the sidebar or the title area.
    const chrome::ChromeInsets in = chrome::chrome_insets(w.window(), cx.app());
    EXPECT_EQ(video->origin.x, in.content_left);
    EXPECT_EQ(video->origin.y, in.content_top);
    EXPECT_EQ(video->size.width, in.content_width);
    EXPECT_EQ(in.content_width, in.available_width) << "no file sidebar";
    EXPECT_EQ(video->size.height, in.content_height);
    uint32_t tab = wb().tabs[0].id;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(tab)->pane_group;
        // A return value of 0 means that no pane was added; a lone video refuses to be split. Any
        // other value, as in the second try below, is a new pane.
        EXPECT_EQ(group.split(layout::PaneSide::Right, app_state::FilesState{"/tmp/app"}), 0u);
        // Another pane joins only by other roads (a converted pane, a dropped tab): here, by
        // turning the video into a text document beside a second pane.
        group.set_pane_item(1, pane_group::PaneItem(app_state::DocumentState{
                                   "/tmp/app", "/tmp/app/notes.txt", std::nullopt}));
        EXPECT_NE(group.split(layout::PaneSide::Right, app_state::FilesState{"/tmp/app"}), 0u);
        // Turned back into a video only after the second pane exists, which gives the state under
        // test: a video that is not alone.
        group.set_pane_item(1, pane_group::PaneItem(app_state::DocumentState{
                                   "/tmp/app", "/tmp/app/clip.mp4", std::nullopt}));
        c.notify();
    });
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#video-tab")) << "a video beside another pane is a tile";
    EXPECT_TRUE(shows(w, "div#pane#1"));
    EXPECT_TRUE(shows(w, "div#pane#2"));
}

TEST_F(AppWindowTest, PressingOrScrollingAPaneCountsAsUseOfItsTab) {
    auto w = open(app_state::testing::minimal_session());
    uint32_t tab = wb().tabs[0].id;
    auto pane = w.element_bounds("div#pane#1");
    ASSERT_TRUE(pane);
    const gui::Point<> at = centre(*pane);
    struct Case {
        const char* name;
        std::function<void()> use;
    };
    // Each case carries its gesture as a function, so the setup and the checks in the loop are the
    // same for all four. The lambdas refer to `w` and `at`, which outlive the array.
    const Case cases[] = {
        {"left press", [&] { w.simulate_click(at); }},
        {"right press",
         [&] {
             w.simulate_mouse_down(at, gui::MouseButton::Right);
             w.simulate_mouse_up(at, gui::MouseButton::Right);
         }},
        {"middle press",
         [&] {
             w.simulate_mouse_down(at, gui::MouseButton::Middle);
             w.simulate_mouse_up(at, gui::MouseButton::Middle);
         }},
        {"scroll",
         [&] {
             w.simulate_scroll(at, {0, -40});
         }},
    };
    for (const auto& c : cases) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& cc) {
            // Every case starts from the same dormant tab with an empty deadline. Without this
            // reset the first gesture would have done the work for those after it.
            a.workbench().tab(tab)->stale = true;
            a.workbench().tab(tab)->idle_deadline = {};
            cc.notify();
        });
        w.run_until_parked();
        c.use();
        w.run_until_parked();
        EXPECT_FALSE(wb().tab(tab)->stale) << c.name;
        // The deadline was set to the empty value above, so anything greater shows that the
        // gesture itself has started the idle time again.
        EXPECT_GT(wb().tab(tab)->idle_deadline, app_state::AwakeTime{}) << c.name;
        // A menu the right press opened goes away before the next case.
        w.simulate_keystrokes("escape");
        w.run_until_parked();
    }
}

TEST_F(AppWindowTest, APanePopsOutIntoItsOwnWindowAndComesBackWhenThatWindowCloses) {
    auto w = open(terminal_session());
    pop_out_first_pane(w);
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    EXPECT_TRUE(shows(w, "div#show-popout#1"));
    // Windows are listed in the order they were opened: the main window is at 0 and the pop-out at
    // 1.
    gui::Window* out = gui::windows(cx.app())[1];
    out->native().close();  // the window's own close button asks the same way
    w.run_until_parked();
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u);
    // The pane was held by its tab all along and is only marked as popped out, so closing the
    // window clears the mark and pane 1 is drawn in its place again.
    EXPECT_FALSE(wb().tabs[0].pane_group->is_popped_out(1));
    EXPECT_TRUE(shows(w, "div#pane#1"));
    EXPECT_FALSE(shows(w, "div#show-popout#1"));
}

TEST_F(AppWindowTest, ClosingATabClosesItsPopoutAndQuittingWithOneOpenStartsNoTask) {
    auto w = open(terminal_session());
    uint32_t tab = pop_out_first_pane(w);
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        // Both calls are made in one update, so the pop-out is asked for with the id of a tab that
        // has just been removed, before the window has drawn anything.
        a.parts().saves.close_tab(tab);
        a.parts().panes.pop_out(tab, 1);  // the tab is gone: nothing opens
        c.notify();
    });
    w.run_until_parked();
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u);

    // A second pop-out, then quit while its window and handlers are still there.
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.parts().opener.new_tab();
        c.notify();
    });
    w.run_until_parked();
    // The new tab has an id of its own, so it is read from the workbench; the one kept in `tab`
    // belongs to the closed tab.
    uint32_t again = wb().active_tab;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>&) {
        // Pane 1 of the new tab is made a terminal first, so that this pop-out is of the same kind
        // as the first one.
        a.workbench().tab(again)->pane_group->set_pane_item(
            1, pane_group::PaneItem(app_state::TerminalState{"/tmp", 13, std::nullopt}));
        a.parts().panes.pop_out(again, 1);
    });
    w.run_until_parked();
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    // The order is the point: quitting has begun, then the pop-out closes and the main window lets
    // go of its pane groups. Each of these runs handlers that must not start a task any more.
    cx.app().quit();
    gui::windows(cx.app())[1]->native().close();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.release_pane_groups();
        c.notify();
    });
    w.run_until_parked();
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u);
}

TEST_F(AppWindowTest, RestartingBringsBackTheSplitLayoutWithItsRatios) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.simulate_keystroke("ctrl-d");
    // A second split makes three panes, so the saved layout is a nested tree and not one split at
    // the root.
    w.simulate_keystroke("ctrl-shift-d");
    w.run_until_parked();
    auto divider = w.element_bounds("div#divider#2");
    ASSERT_TRUE(divider);
    // The drag moves the divider 150 px off its default place. With the ratio left untouched, a
    // restart that forgot it would look just the same.
    w.simulate_mouse_down(centre(*divider));
    w.simulate_mouse_move({centre(*divider).x - 150, centre(*divider).y}, gui::MouseButton::Left);
    w.simulate_mouse_up({centre(*divider).x - 150, centre(*divider).y});
    w.run_until_parked();
    auto saved = wb().session_state({});
    auto before = wb().tabs[0].pane_group->layout();

    // A second application context plays the restarted program. It shares nothing with the first,
    // so fonts and theme have to be installed in it before the window is made.
    gui::TestAppContext cx2;
    zephrin::testing::install_builtin_fonts(cx2.app());
    components::theme::Theme::install(cx2.app());
    // The new run has its own id but reads the same raw time source, as a restart on the same
    // machine would.
    app_state::AwakeClock clock2{raw.source(), "run-window-2"};
    auto again = AppWindow::create(cx2.app(), clock2, saved, "/tmp/zephrin-home", nullptr);
    auto w2 = gui::TestWindow::open(cx2, gui::root_view(again), {1100, 740});
    const auto& after = cx2.read(again).workbench().tabs[0].pane_group->layout();
    EXPECT_EQ(after.root, before.root);
    EXPECT_EQ(after.active, before.active);
    // Both windows are 1100 by 740, so equal ratios must put pane 1 at exactly the same place.
    EXPECT_EQ(w2.element_bounds("div#pane#1"), w.element_bounds("div#pane#1"));
}

TEST_F(AppWindowTest, ChoosingAnAlertFlashesItsPaneAmongItsNeighboursUntilTheFlashEnds) {
    auto w = open_split_terminal(*this, false);
    uint32_t tab = wb().tabs[0].id;
    // The split has left pane 2 active, so the alert for pane 1 has a change of focus to show.
    ASSERT_EQ(wb().tabs[0].pane_group->active_pane(), 2u);
    EXPECT_EQ(w.element_tree().find("pane-flash"), std::string::npos);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.parts().alerts.show_pane(alert_pane_ref(*a.workbench().tab(tab)->pane_group, 1));
        c.notify();
    });
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u);
    auto flash = w.element_bounds("div#pane#1");
    ASSERT_TRUE(flash);
    EXPECT_NE(w.element_tree().find("pane-flash"), std::string::npos) << w.element_tree();

    // Moving the clock does not by itself ask for a frame, so the notify makes sure the flash is
    // drawn at the new time.
    auto redraw = [&](gui::Duration by) {
        cx.advance_clock(by);
        cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
        w.run_until_parked();
    };
    // 899 ms and then 1 ms more fix the length of the flash at 900 ms: still there just before,
    // gone at the mark.
    redraw(std::chrono::milliseconds(899));
    EXPECT_NE(w.element_tree().find("pane-flash"), std::string::npos) << "still fading";
    redraw(std::chrono::milliseconds(1));
    EXPECT_EQ(w.element_tree().find("pane-flash"), std::string::npos);
}

// The panes are drawn from a kept tree: a frame the window draws for something else does not
// build them again, and whatever changes what they show builds them anew in that same frame: a
// pane added or closed, a new window size or text size, a flash (every frame until it has
// faded, then once more), a drag.
TEST_F(AppWindowTest, ThePanesAreKeptBetweenFramesAndBuiltAgainForWhatChangesThem) {
    auto w = open(terminal_session());
    const uint32_t tab = wb().tabs[0].id;
    // A counter that keeps growing, so the checks below compare differences and not its value.
    auto builds = [&] { return cx.read(*entity).parts().panes.builds(); };
    // Applies a change to the window or its pane group and lets it be drawn. The tab is looked up
    // by id on each call, so nothing is held between changes.
    auto change = [&](auto f) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a, *a.workbench().tab(tab)->pane_group);
            c.notify();
        });
        w.run_until_parked();
    };
    // Draws one frame without a notify and returns how often the panes were built for it: 0 means
    // that the kept tree was used.
    auto drawn_alone = [&] {
        const uint64_t before = builds();
        w.draw();
        return builds() - before;
    };
    ASSERT_GT(builds(), 0u);
    EXPECT_EQ(drawn_alone(), 0u) << "nothing changed";

    change([](AppWindow&, pane_group::PaneGroup& g) {
        g.split(layout::PaneSide::Right, app_state::FilesState{"/tmp/app"});
    });
    ASSERT_TRUE(w.element_bounds("div#pane#2")) << "a pane added";
    EXPECT_EQ(drawn_alone(), 0u);

    const auto wide = *w.element_bounds("div#pane#2");
    // No notify goes with the resize; the new size alone has to bring the panes to their new
    // places.
    w.resize({900, 740});
    const auto narrow = w.element_bounds("div#pane#2");
    ASSERT_TRUE(narrow);
    EXPECT_LT(narrow->right(), wide.right()) << "the window grew narrower";
    EXPECT_LE(narrow->right(), 900);

    uint64_t before = builds();
    // The text size is set on the window and no one notifies the view, yet the next frame must
    // build the panes exactly once.
    w.window().set_rem_size(20);
    w.draw();
    EXPECT_EQ(builds(), before + 1) << "a new text size";
    EXPECT_EQ(drawn_alone(), 0u);

    change([](AppWindow& a, pane_group::PaneGroup& g) {
        a.parts().alerts.show_pane(alert_pane_ref(g, 1));
    });
    EXPECT_NE(w.element_tree().find("pane-flash"), std::string::npos);
    // Two steps of 450 ms reach the 900 ms of the flash. The first frame is built because the
    // colour fades, the second because the flash must be taken off, and the third finds nothing
    // left to do.
    cx.advance_clock(std::chrono::milliseconds(450));
    EXPECT_EQ(drawn_alone(), 1u) << "the flash is fading";
    cx.advance_clock(std::chrono::milliseconds(450));
    EXPECT_EQ(drawn_alone(), 1u) << "the frame after it ended";
    EXPECT_EQ(w.element_tree().find("pane-flash"), std::string::npos);
    EXPECT_EQ(drawn_alone(), 0u);

    // Marking pane 1 as hovered unfolds its controls, which puts the grip on show for the drag
    // that follows.
    change([](AppWindow&, pane_group::PaneGroup& g) { g.hovered_pane = 1; });
    const auto grip = w.element_bounds("div#pane-grip#1");
    const auto two = w.element_bounds("div#pane#2");
    ASSERT_TRUE(grip && two);
    w.simulate_mouse_down(centre(*grip));
    w.simulate_mouse_move({centre(*grip).x + 10, centre(*grip).y}, gui::MouseButton::Left);
    w.simulate_mouse_move(centre(*two), gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop#2"));
    // The pointer does not move between these frames, but the panes are built for each frame as
    // long as the drag lasts.
    EXPECT_EQ(drawn_alone(), 1u) << "while a pane is dragged";
    // Dropped outside any pane: the drop layers go.
    w.simulate_mouse_up({5, 5});
    w.run_until_parked();
    w.draw();
    EXPECT_FALSE(shows(w, "div#pane-drop#2"));

    change([](AppWindow& a, pane_group::PaneGroup&) {
        // Closes the pane the way the window does it, through a request that names the tab and the
        // pane, and not by editing the group.
        a.parts().saves.request_close(
            {workbench::CloseKind::Pane, workbench::kClosePane, a.workbench().active_tab, 2});
    });
    EXPECT_FALSE(w.element_bounds("div#pane#2")) << "a pane closed";
    EXPECT_TRUE(w.element_bounds("div#pane#1"));
}

TEST_F(AppWindowTest, MovePaneKeysWalkToTheNeighbouringPane) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 2u);
    w.simulate_keystroke("ctrl-alt-left");
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u);
    // Pane 1 has no neighbour to its left. The focus stays there and does not wrap round to pane
    // 2.
    w.simulate_keystroke("ctrl-alt-left");
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u) << "nothing lies further left";
}

TEST_F(AppWindowTest, DraggingAPaneByItsGripOntoAnotherSwapsThem) {
    auto w = open_split_terminal(*this, true);
    auto target = w.element_bounds("div#pane#2");
    ASSERT_TRUE(target) << w.element_tree();
    drag_grip_to(w, centre(*target));
    w.simulate_mouse_up(centre(*target));
    w.run_until_parked();
    const auto& group = *wb().tabs[0].pane_group;
    // Listed in layout order: pane 2 now comes first. The ids travel with the panes, so pane 1 is
    // still the terminal and only its place has changed.
    EXPECT_EQ(group.panes_in_layout(), (std::vector<uint32_t>{2, 1}));
    // Pane 2 was active after the split, so the drop has moved the focus to the dragged pane.
    EXPECT_EQ(group.active_pane(), 1u);
    EXPECT_EQ(group.item(1)->kind(), app_state::PaneKind::Terminal);
}

TEST_F(AppWindowTest, APaneDraggedOverAnotherLightsItUpButNotItself) {
    auto w = open_split_terminal(*this, true);
    auto one = w.element_bounds("div#pane#1");
    auto two = w.element_bounds("div#pane#2");
    ASSERT_TRUE(one && two);
    // The pixel just inside a pane's left edge, halfway down.
    auto edge = [&](const gui::Bounds<>& b) {
        // Renders afresh on each call, since the colour changes with the pointer. The row length
        // of 1100 assumes the default window at one pixel per unit: x 230 and y 370 give (370 *
        // 1100 + 230) * 4 = 1628920.
        auto rgba = w.render_rgba();
        const size_t x = static_cast<size_t>(b.origin.x) + 1;
        const size_t y = static_cast<size_t>(b.origin.y + b.size.height / 2);
        const size_t i = (y * 1100 + x) * 4;
        return std::array<uint8_t, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
    };
    // The colour a pane's left edge takes while another pane is dragged over it.
    const std::array<uint8_t, 3> accent{0x7D, 0xB7, 0xF5};
    // The first target is the dragged pane itself. The drop layer of pane 2 is already there at
    // this point, but nothing lights up until the pointer reaches it.
    drag_grip_to(w, centre(*one));
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop#2"));
    EXPECT_NE(edge(*one), accent) << "over itself";
    w.simulate_mouse_move(centre(*two), gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_EQ(edge(*two), accent);
    EXPECT_NE(edge(*one), accent);
    w.simulate_mouse_up(centre(*two));
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#pane-drop#2")) << "only while a pane is dragged";
    // The release over pane 2 still swaps the two, so the highlight has shown the true target.
    EXPECT_EQ(wb().tabs[0].pane_group->panes_in_layout(), (std::vector<uint32_t>{2, 1}));
}

// A pane dropped onto a browser pane moves to the half nearer the pointer, in a new split of the
// target's space; the browser is not traded away.
TEST_F(AppWindowTest, APaneDroppedOnABrowserPaneMovesToTheNearerSide) {
    auto w = open(terminal_session());
    const uint32_t tab = wb().tabs[0].id;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(tab)->pane_group;
        // The browser opens to the right, so the two panes start side by side. That makes the
        // stacked layout at the end the work of the drop.
        group.split(layout::PaneSide::Right,
                    app_state::BrowserState{{app_state::SavedTab{"about:blank", {}}}, 0});
        group.hovered_pane = 1;
        c.notify();
    });
    w.run_until_parked();
    auto page = w.element_bounds("div#pane#2");
    ASSERT_TRUE(page) << w.element_tree();
    // Near the browser's top edge, a little right of its middle.
    const gui::Point<> near_top{page->origin.x + page->size.width * 0.6f,
                                page->origin.y + page->size.height * 0.1f};
    // Measured in shares of the pane, the point is 0.1 from the top, 0.4 from the right, 0.6 from
    // the left and 0.9 from the bottom, so the top is the nearest side.
    drag_grip_to(w, near_top);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop-indicator#2")) << "the upper half is lit";
    w.simulate_mouse_up(near_top);
    w.run_until_parked();
    const auto& group = *wb().tabs[0].pane_group;
    // A swap would give 2, 1 here. The order 1, 2 is also what the panes had before the drag, so
    // it takes the axis checked below to show that the terminal has moved.
    EXPECT_EQ(group.panes_in_layout(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(group.item(2)->kind(), app_state::PaneKind::Web);
    EXPECT_EQ(group.active_pane(), 1u);
    const auto& root = std::get<app_state::SplitNode>(group.layout().root->node);
    EXPECT_EQ(root.axis, app_state::Axis::Horizontal) << "stacked: the terminal over the page";
    auto top = w.element_bounds("div#pane#1");
    auto bottom = w.element_bounds("div#pane#2");
    ASSERT_TRUE(top && bottom);
    // Confirms on the drawn window what the axis says in the model: the terminal lies above the
    // browser.
    EXPECT_LT(top->origin.y, bottom->origin.y);
}

}  // namespace
}  // namespace zephrin::app
