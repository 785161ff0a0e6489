#include "app/app_window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "app/key_bindings.h"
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
using testing::fonts;
using testing::SidebarTest;
using workbench::testing::FakeRaw;

TEST(WindowKeys, TabsKeepCtrlDigitAndWorkspacesTakeCtrlAlt) {
    struct Case {
        const char* keys;
        std::optional<WindowKey> expected;
    };
    using K = WindowKey::Kind;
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
        EXPECT_EQ(window_key(gui::parse_keystroke(c.keys)), c.expected) << c.keys;
    }
}

TEST(WindowFrame, TheTabViewInsetsItsPanesAndTheHomePageShowsTheRailOnly) {
    Frame tabs = window_frame(1100, 740, workbench::Page::Tabs, 220);
    EXPECT_EQ(tabs.sidebar_width, 220);
    EXPECT_EQ(tabs.pane_rect, (layout::Rect{229, 8, 863, 724}));
    Frame home = window_frame(1100, 740, workbench::Page::Home, 220);
    EXPECT_FALSE(home.with_tabs);
    EXPECT_EQ(home.pane_rect, (layout::Rect{49, 33, 1051, 707}));
    EXPECT_EQ(window_frame(800, 480, workbench::Page::Tabs, 500).sidebar_width, 360);
}

// Pauses and resumes of the awake clock re-arm the idle timer and save a fresh checkpoint; a burst
// of them before the window answers is one save.
TEST_F(AppWindowTest, AwakeClockChangesReachTheWindowOnceAndSaveOnce) {
    zephrin::testing::TempDir state{"awake-signal"};
    int checkpoints = 0;
    auto launched = app_state::open_store_at_launch(
        std::make_shared<agent::AgentStores>(), Result<std::filesystem::path>(state.path()), [&] {
            ++checkpoints;
            return clock.checkpoint();
        });
    ASSERT_TRUE(launched.store.has_writer());
    entity = AppWindow::create(cx.app(), clock, std::nullopt, "/tmp/zephrin-home", &launched.store);
    auto w = gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    w.run_until_parked();
    int before = checkpoints;
    clock.set_running(false);
    clock.set_running(true);
    clock.set_running(true);
    w.run_until_parked();
    EXPECT_EQ(checkpoints, before + 1);
    // The next change is noticed again.
    clock.set_running(false);
    w.run_until_parked();
    EXPECT_EQ(checkpoints, before + 2);
    entity.reset();
}

// Every two seconds of the window's clock the chats' sessions reach the chat homes.
TEST_F(AppWindowTest, ChatHomesFollowTheChatsEveryTwoSeconds) {
    auto w = open();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& bench = a.workbench();
        bench.insert_tab(bench.active_workspace, workbench::testing::chat_group("session-1"),
                         workbench::Preview::No, workbench::Placement::Top);
        c.notify();
    });
    w.run_until_parked();
    EXPECT_TRUE(wb().chat_homes.empty());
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
        bench.tab(id)->stale = true;
        c.notify();
    });
    w.run_until_parked();
    ASSERT_TRUE(wb().tab(id)->preview);
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    ASSERT_EQ(wb().tab(id)->pane_group->pane_count(), 2u);
    EXPECT_FALSE(wb().tab(id)->preview);
    EXPECT_FALSE(wb().tab(id)->stale);
}

TEST_F(AppWindowTest, AFreshWindowShowsTheEmptyTabViewAndCtrlNOpensATab) {
    auto w = open();
    EXPECT_TRUE(shows(w, "div#empty-tab"));
    EXPECT_TRUE(shows(w, "div#rail"));
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), 1u);
    EXPECT_EQ(wb().active_tab, wb().tabs[0].id);
    EXPECT_FALSE(shows(w, "div#empty-tab"));
    EXPECT_TRUE(shows(w, "div#pane#1"));
    EXPECT_TRUE(shows(w, "div#tab#1"));
}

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
    const float ratio =
        std::get<app_state::SplitNode>(wb().session_state({}).tabs[0].pane_group.layout.root->node)
            .ratio;
    for (float dx : {120.0f, -200.0f}) {
        const gui::Point<> grab = centre(*w.element_bounds("div#divider#2"));
        w.simulate_mouse_down(grab);
        w.simulate_mouse_move({grab.x + dx / 2, grab.y}, gui::MouseButton::Left);
        w.simulate_mouse_move({grab.x + dx, grab.y + 40}, gui::MouseButton::Left);
        w.simulate_mouse_up({grab.x + dx, grab.y + 40});
        w.run_until_parked();
    }
    auto first_after = w.element_bounds("div#pane#1");
    auto second_after = w.element_bounds("div#pane#2");
    ASSERT_TRUE(first_after && second_after);
    EXPECT_FLOAT_EQ(first_after->size.width, first->size.width - 80);
    EXPECT_FLOAT_EQ(second_after->size.width, second->size.width + 80);
    EXPECT_FLOAT_EQ(w.element_bounds("div#divider#2")->origin.x, divider->origin.x - 80);
    const auto saved = wb().session_state({});
    const float after =
        std::get<app_state::SplitNode>(saved.tabs[0].pane_group.layout.root->node).ratio;
    EXPECT_LT(after, ratio);
    EXPECT_EQ(saved.tabs[0].pane_group.layout, wb().tabs[0].pane_group->layout());
}

TEST_F(AppWindowTest, ThePaneControlsUnfoldThenSplitAndCloseThePane) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#split-right#1")) << "the controls start folded";
    auto click = [&](std::string_view name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << w.element_tree();
        w.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.run_until_parked();
    };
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
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 2u);
    hover("div#pane#2");
    EXPECT_FALSE(shows(w, "div#split-right#1")) << "leaving the controls folds them";
    hover("div#reveal-pane-controls#1");
    EXPECT_TRUE(shows(w, "div#pane-grip#1"));
    click("div#close#1");
    ASSERT_EQ(wb().tabs[0].pane_group->pane_count(), 1u);
    EXPECT_TRUE(wb().tabs[0].pane_group->item(2));
}

// Resting on "more" unfolds the controls and puts the close button under the pointer: the press
// meant for "more" leaves the pane open; a later press closes it.
TEST_F(AppWindowTest, APressOnTheFoldedControlsDoesNotCloseThePane) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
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
    w.simulate_mouse_move(centre_of("div#pane#2"));
    w.run_until_parked();
    auto more = w.element_bounds("div#reveal-pane-controls#1");
    ASSERT_TRUE(more) << w.element_tree();
    // At the button's right end, where the close button comes to lie.
    const gui::Point<> at{more->origin.x + more->size.width - 4,
                          more->origin.y + more->size.height / 2};
    w.simulate_mouse_move(at);
    w.run_until_parked();
    auto close = w.element_bounds("div#close#1");
    ASSERT_TRUE(close) << "resting on it unfolds the controls";
    ASSERT_TRUE(close->contains(at)) << "the close button lies under the pointer";
    w.simulate_click(at);
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->pane_count(), 2u)
        << "the press meant for more closes nothing";
    EXPECT_TRUE(shows(w, "div#close#1"));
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
    gui::Point<> centre{pane->origin.x + pane->size.width / 2,
                        pane->origin.y + pane->size.height / 2};
    w.simulate_mouse_down(centre, gui::MouseButton::Right);
    w.simulate_mouse_up(centre, gui::MouseButton::Right);
    w.run_until_parked();
    std::string tree = w.element_tree();
    ASSERT_NE(tree.find("\"Pin Tab\""), std::string::npos) << tree;
    ASSERT_NE(tree.find("\"Close pane\""), std::string::npos) << tree;
    // Where the text "Pin Tab" sits: `text "Pin Tab" x,y wxh` in the tree.
    std::optional<gui::Bounds<>> row;
    const std::string label = "\"Pin Tab\"";
    float x = 0, y = 0, width = 0, height = 0;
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
    w.simulate_click({home->origin.x + 4, home->origin.y + 4});
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Home);
    EXPECT_TRUE(shows(w, "div#home-usage"));
    EXPECT_FALSE(shows(w, "div#tab-column")) << "the home page shows the rail alone";
    auto tile = w.element_bounds("div#workspace#1");
    ASSERT_TRUE(tile);
    w.simulate_click({tile->origin.x + 4, tile->origin.y + 4});
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Tabs);
    EXPECT_TRUE(shows(w, "div#pane#1"));
}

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
    EXPECT_EQ(wb().active_tab, wb().tabs[2].id);
    // The ends of the workspace list stay put; inside it the keys step.
    struct Step {
        const char* keys;
        uint32_t workspace;
    };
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
    s.tabs[1].bar_closed = true;
    s.tabs[2].stale = true;
    auto w = open(s);
    // The stale tab goes to the end of the list; the visible one is the other.
    uint32_t last = 0;
    for (const auto& t : wb().tabs)
        if (!t.bar_closed && !t.stale && t.id != wb().active_tab)
            last = t.id;
    ASSERT_NE(last, 0u);
    w.simulate_keystroke("ctrl-2");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, last);
    w.simulate_keystroke("ctrl-3");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, last) << "a third visible tab does not exist";
}

TEST_F(AppWindowTest, AFrameDrawnWhileQuittingStartsNoTask) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    raw.advance(workbench::kIdleSeconds * 2);
    cx.app().quit();
    cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
    w.draw();  // would start the idle timer; the framework refuses tasks once quitting began
    SUCCEED();
}

TEST_F(AppWindowTest, ANoticeShowsUntilItIsClicked) {
    auto w = open();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.post_notice("Cannot restore session: bad");
        c.notify();
    });
    w.run_until_parked();
    auto card = w.element_bounds("div#notice#0");
    ASSERT_TRUE(card);
    EXPECT_NE(w.element_tree().find("Cannot restore session: bad"), std::string::npos);
    w.simulate_click({card->origin.x + 4, card->origin.y + 4});
    w.run_until_parked();
    EXPECT_TRUE(cx.read(*entity).notices().list().empty());
    EXPECT_FALSE(shows(w, "div#notice#0"));
}

// A notice from the launch ("Cannot restore session: …", "Settings unavailable: …") is drawn
// over the page the window opens with, not under it.
TEST_F(AppWindowTest, ANoticeIsDrawnOverThePage) {
    auto w = open();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.open_initial_tab();
        a.post_notice("Settings unavailable: bad");
        c.notify();
    });
    w.run_until_parked();
    w.draw();
    auto card = w.element_bounds("div#notice#0");
    ASSERT_TRUE(card);
    const std::vector<uint8_t> rgba = w.render_rgba();
    const gui::Size<> size = w.window().native().content_size();
    const float scale = w.window().native().scale_factor();
    const auto px = static_cast<size_t>((card->origin.x + 6) * scale);
    const auto py = static_cast<size_t>((card->origin.y + card->size.height / 2) * scale);
    const size_t row = static_cast<size_t>(size.width * scale);
    const uint8_t* p = &rgba[(py * row + px) * 4];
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
    s.tabs[0].pane_group.panes[0].second =
        app_state::SimulatorDevice{"ABCD", "iPhone 15", "iOS 17", std::nullopt};
    auto w = open(s);
    EXPECT_NE(w.element_tree().find("div#pane#1"), std::string::npos);
    EXPECT_EQ(
        std::get<app_state::SimulatorDevice>(wb().tabs[0].pane_group->item(1)->saved_state()).udid,
        "ABCD");
}

app_state::SessionState terminal_session() {
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second = app_state::TerminalState{"/tmp/app", 13, std::nullopt};
    return s;
}

namespace {

// A window on a terminal tab whose pane 1 was split with a file browser (pane 2) to its right;
// with `unfold`, pane 1's controls are unfolded, its grip among them.
gui::TestWindow open_split_terminal(AppWindowTest& t, bool unfold) {
    auto w = t.open(terminal_session());
    const uint32_t tab = t.wb().tabs[0].id;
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
    s.tabs[0].pane_group.panes[0].second =
        app_state::DocumentState{"/tmp/app", "/tmp/app/clip.mp4", std::nullopt};
    auto w = open(s);
    auto video = w.element_bounds("div#video-tab");
    ASSERT_TRUE(video) << w.element_tree();
    EXPECT_FALSE(shows(w, "div#pane#1"));
    const chrome::ChromeInsets in = chrome::chrome_insets(w.window(), cx.app());
    EXPECT_EQ(video->origin.x, in.content_left);
    EXPECT_EQ(video->origin.y, in.content_top);
    EXPECT_EQ(video->size.width, in.available_width);
    EXPECT_EQ(video->size.height, in.content_height);
    uint32_t tab = wb().tabs[0].id;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(tab)->pane_group;
        EXPECT_EQ(group.split(layout::PaneSide::Right, app_state::FilesState{"/tmp/app"}), 0u);
        // Another pane joins only by other roads (a converted pane, a dropped tab): here, by
        // turning the video into a text document beside a second pane.
        group.set_pane_item(1, pane_group::PaneItem(app_state::DocumentState{
                                   "/tmp/app", "/tmp/app/notes.txt", std::nullopt}));
        EXPECT_NE(group.split(layout::PaneSide::Right, app_state::FilesState{"/tmp/app"}), 0u);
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
            a.workbench().tab(tab)->stale = true;
            a.workbench().tab(tab)->idle_deadline = {};
            cc.notify();
        });
        w.run_until_parked();
        c.use();
        w.run_until_parked();
        EXPECT_FALSE(wb().tab(tab)->stale) << c.name;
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
    gui::Window* out = gui::windows(cx.app())[1];
    out->native().close();  // the window's own close button asks the same way
    w.run_until_parked();
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u);
    EXPECT_FALSE(wb().tabs[0].pane_group->is_popped_out(1));
    EXPECT_TRUE(shows(w, "div#pane#1"));
    EXPECT_FALSE(shows(w, "div#show-popout#1"));
}

TEST_F(AppWindowTest, ClosingATabClosesItsPopoutAndQuittingWithOneOpenStartsNoTask) {
    auto w = open(terminal_session());
    uint32_t tab = pop_out_first_pane(w);
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.close_tab(tab);
        a.pop_out(tab, 1);  // the tab is gone: nothing opens
        c.notify();
    });
    w.run_until_parked();
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u);

    // A second pop-out, then quit while its window and handlers are still there.
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.new_tab();
        c.notify();
    });
    w.run_until_parked();
    uint32_t again = wb().active_tab;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>&) {
        a.workbench().tab(again)->pane_group->set_pane_item(
            1, pane_group::PaneItem(app_state::TerminalState{"/tmp", 13, std::nullopt}));
        a.pop_out(again, 1);
    });
    w.run_until_parked();
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    cx.app().quit();
    gui::windows(cx.app())[1]->native().close();
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.release_pane_groups();
        c.notify();
    });
    w.run_until_parked();
    SUCCEED();
}

TEST_F(AppWindowTest, RestartingBringsBackTheSplitLayoutWithItsRatios) {
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.simulate_keystroke("ctrl-d");
    w.simulate_keystroke("ctrl-shift-d");
    w.run_until_parked();
    auto divider = w.element_bounds("div#divider#2");
    ASSERT_TRUE(divider);
    w.simulate_mouse_down(centre(*divider));
    w.simulate_mouse_move({centre(*divider).x - 150, centre(*divider).y}, gui::MouseButton::Left);
    w.simulate_mouse_up({centre(*divider).x - 150, centre(*divider).y});
    w.run_until_parked();
    auto saved = wb().session_state({});
    auto before = wb().tabs[0].pane_group->layout();

    gui::TestAppContext cx2;
    gui::install_test_platform(cx2.app(), fonts());
    components::theme::Theme::install(cx2.app());
    app_state::AwakeClock clock2{raw.source(), "run-window-2"};
    auto again = AppWindow::create(cx2.app(), clock2, saved, "/tmp/zephrin-home", nullptr);
    auto w2 = gui::TestWindow::open(cx2, gui::root_view(again), {1100, 740});
    const auto& after = cx2.read(again).workbench().tabs[0].pane_group->layout();
    EXPECT_EQ(after.root, before.root);
    EXPECT_EQ(after.active, before.active);
    EXPECT_EQ(w2.element_bounds("div#pane#1"), w.element_bounds("div#pane#1"));
}

TEST_F(AppWindowTest, ChoosingAnAlertFlashesItsPaneAmongItsNeighboursUntilTheFlashEnds) {
    auto w = open_split_terminal(*this, false);
    uint32_t tab = wb().tabs[0].id;
    ASSERT_EQ(wb().tabs[0].pane_group->active_pane(), 2u);
    EXPECT_EQ(w.element_tree().find("pane-flash"), std::string::npos);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.show_alert_pane(alert_pane_ref(*a.workbench().tab(tab)->pane_group, 1));
        c.notify();
    });
    w.run_until_parked();
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u);
    auto flash = w.element_bounds("div#pane#1");
    ASSERT_TRUE(flash);
    EXPECT_NE(w.element_tree().find("pane-flash"), std::string::npos) << w.element_tree();

    auto redraw = [&](gui::Duration by) {
        cx.advance_clock(by);
        cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
        w.run_until_parked();
    };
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
    auto builds = [&] { return cx.read(*entity).pane_builds(); };
    auto change = [&](auto f) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a, *a.workbench().tab(tab)->pane_group);
            c.notify();
        });
        w.run_until_parked();
    };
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
    w.resize({900, 740});
    const auto narrow = w.element_bounds("div#pane#2");
    ASSERT_TRUE(narrow);
    EXPECT_LT(narrow->right(), wide.right()) << "the window grew narrower";
    EXPECT_LE(narrow->right(), 900);

    uint64_t before = builds();
    w.window().set_rem_size(20);
    w.draw();
    EXPECT_EQ(builds(), before + 1) << "a new text size";
    EXPECT_EQ(drawn_alone(), 0u);

    change([](AppWindow& a, pane_group::PaneGroup& g) { a.show_alert_pane(alert_pane_ref(g, 1)); });
    EXPECT_NE(w.element_tree().find("pane-flash"), std::string::npos);
    cx.advance_clock(std::chrono::milliseconds(450));
    EXPECT_EQ(drawn_alone(), 1u) << "the flash is fading";
    cx.advance_clock(std::chrono::milliseconds(450));
    EXPECT_EQ(drawn_alone(), 1u) << "the frame after it ended";
    EXPECT_EQ(w.element_tree().find("pane-flash"), std::string::npos);
    EXPECT_EQ(drawn_alone(), 0u);

    change([](AppWindow&, pane_group::PaneGroup& g) { g.hovered_pane = 1; });
    const auto grip = w.element_bounds("div#pane-grip#1");
    const auto two = w.element_bounds("div#pane#2");
    ASSERT_TRUE(grip && two);
    w.simulate_mouse_down(centre(*grip));
    w.simulate_mouse_move({centre(*grip).x + 10, centre(*grip).y}, gui::MouseButton::Left);
    w.simulate_mouse_move(centre(*two), gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop#2"));
    EXPECT_EQ(drawn_alone(), 1u) << "while a pane is dragged";
    // Dropped outside any pane: the drop layers go.
    w.simulate_mouse_up({5, 5});
    w.run_until_parked();
    w.draw();
    EXPECT_FALSE(shows(w, "div#pane-drop#2"));

    change([](AppWindow& a, pane_group::PaneGroup&) {
        a.request_close(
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
    EXPECT_EQ(group.panes_in_layout(), (std::vector<uint32_t>{2, 1}));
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
        auto rgba = w.render_rgba();
        const size_t x = static_cast<size_t>(b.origin.x) + 1;
        const size_t y = static_cast<size_t>(b.origin.y + b.size.height / 2);
        const size_t i = (y * 1100 + x) * 4;
        return std::array<uint8_t, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
    };
    const std::array<uint8_t, 3> accent{0x7D, 0xB7, 0xF5};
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
    EXPECT_EQ(wb().tabs[0].pane_group->panes_in_layout(), (std::vector<uint32_t>{2, 1}));
}

// A pane dropped onto a browser pane moves to the half nearer the pointer, in a new split of the
// target's space; the browser is not traded away.
TEST_F(AppWindowTest, APaneDroppedOnABrowserPaneMovesToTheNearerSide) {
    auto w = open(terminal_session());
    const uint32_t tab = wb().tabs[0].id;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(tab)->pane_group;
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
    drag_grip_to(w, near_top);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop-indicator#2")) << "the upper half is lit";
    w.simulate_mouse_up(near_top);
    w.run_until_parked();
    const auto& group = *wb().tabs[0].pane_group;
    EXPECT_EQ(group.panes_in_layout(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(group.item(2)->kind(), app_state::PaneKind::Web);
    EXPECT_EQ(group.active_pane(), 1u);
    const auto& root = std::get<app_state::SplitNode>(group.layout().root->node);
    EXPECT_EQ(root.axis, app_state::Axis::Horizontal) << "stacked: the terminal over the page";
    auto top = w.element_bounds("div#pane#1");
    auto bottom = w.element_bounds("div#pane#2");
    ASSERT_TRUE(top && bottom);
    EXPECT_LT(top->origin.y, bottom->origin.y);
}

// A working tab's title shimmers and a spinner stands in its close control, which still closes
// it; hovered, the row shows the close icon.
TEST_F(SidebarTest, AWorkingTabSpinsInItsCloseControlUntilHovered) {
    app_state::SessionState s = terminal_session();
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/beta"}));
    auto w = open(s);
    uint32_t busy = wb().tabs[0].id;
    const std::string id = std::to_string(busy);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.workbench().tab(busy)->pane_group->item(1)->set_terminal_agent_working(true);
        a.workbench().activate_tab(a.workbench().tabs[1].id);
        c.notify();
    });
    w.run_until_parked();
    // The icons drawn in the row's close control.
    auto close_icons = [&] {
        std::string tree = w.element_tree();
        size_t at = tree.find("div#close-tab#" + id);
        if (at == std::string::npos)
            return std::string();
        return tree.substr(at, tree.find("div#sidebar-tab-motion", at) - at);
    };
    EXPECT_NE(w.element_tree().find("working-title#tab-shimmer-" + id), std::string::npos);
    EXPECT_NE(close_icons().find("loading-line"), std::string::npos) << close_icons();
    EXPECT_EQ(close_icons().find("close-line"), std::string::npos);
    EXPECT_NEAR(w.element_bounds("div#close-tab#" + id)->size.width, 22, 0.5);
    w.simulate_mouse_move(centre(*w.element_bounds("div#tab#" + id)));
    w.run_until_parked();
    EXPECT_NE(close_icons().find("close-line"), std::string::npos) << close_icons();
    EXPECT_EQ(close_icons().find("loading-line"), std::string::npos);
    EXPECT_NE(w.element_tree().find("working-title#tab-shimmer-" + id), std::string::npos)
        << "the title shimmers while the tab works, hovered or not";
}

// With the tabs in the sidebar the panes reach up under the window's top bar; the part of a
// terminal, a document or (a little of) a chat under it moves the window instead.
TEST_F(SidebarTest, APaneUnderTheWindowsTopBarLetsItsTopMoveTheWindow) {
    struct Case {
        app_state::PaneItemState pane;
        std::optional<float> strip;
    };
    const Case cases[] = {
        {app_state::TerminalState{"/tmp/app", 13, std::nullopt}, 24},
        {app_state::DocumentState{"/tmp/app", std::nullopt, std::nullopt}, 24},
        {app_state::FilesState{"/tmp/app"}, std::nullopt},
    };
    for (const auto& c : cases) {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.tabs[0].pane_group.panes[0].second = c.pane;
        auto w = open(s);
        auto pane = w.element_bounds("div#pane#1");
        auto strip = w.element_bounds("div#pane-title-bar#1");
        ASSERT_TRUE(pane);
        ASSERT_EQ(strip.has_value(), c.strip.has_value()) << c.pane.index();
        if (!strip)
            continue;
        EXPECT_EQ(strip->origin.y, pane->origin.y);
        EXPECT_EQ(strip->size.width, pane->size.width);
        EXPECT_NEAR(strip->size.height, *c.strip, 0.5) << "from the pane's top to the bar's 32 px";
    }
    settings::update_settings(cx.app(), [](settings::Config& c) { c.vertical_tabs = false; });
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second = cases[0].pane;
    auto w = open(s);
    ASSERT_TRUE(shows(w, "div#pane#1"));
    EXPECT_FALSE(shows(w, "div#pane-title-bar#1")) << "the tab bar stands between";
}

TEST_F(SidebarTest, HoveringARowShowsItsPinWhichPinsTheTab) {
    auto w = three_tabs();
    uint32_t third = wb().tabs[2].id;
    auto row = w.element_bounds("div#tab#" + std::to_string(third));
    ASSERT_TRUE(row) << w.element_tree();
    EXPECT_FALSE(shows(w, "div#pin-tab#" + std::to_string(third)));
    w.simulate_mouse_move(centre(*row));
    w.run_until_parked();
    auto pin = w.element_bounds("div#pin-tab#" + std::to_string(third));
    ASSERT_TRUE(pin) << w.element_tree();
    w.simulate_click(centre(*pin));
    w.run_until_parked();
    EXPECT_TRUE(wb().tab(third)->pinned);
    EXPECT_EQ(wb().tabs[0].id, third) << "a pinned tab goes to the end of the pinned run";
    auto pinned_row = [&] { return w.element_bounds("div#tab#" + std::to_string(third)); };
    auto header = [&] { return w.element_bounds("div#sidebar-section#0"); };
    ASSERT_TRUE(pinned_row());
    EXPECT_GT(pinned_row()->origin.y, row->origin.y - 1) << "the row starts where it was";
    // The rows move frame by frame, without other triggers.
    cx.advance_clock(std::chrono::milliseconds(200));
    w.draw();
    ASSERT_TRUE(header()) << "the Pinned section appears";
    EXPECT_NEAR(pinned_row()->origin.y, header()->origin.y + header()->size.height, 1)
        << "and the row settles right under it";
}

// Only the rows in view are built; activating a tab far down scrolls just far enough to show
// it.
TEST_F(SidebarTest, ALongListBuildsOnlyVisibleRowsAndRevealsTheActivatedTab) {
    app_state::SessionState s = app_state::testing::minimal_session();
    for (int i = 0; i < 60; ++i)
        s.tabs.push_back(
            app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/t" + std::to_string(i)}));
    auto w = open(s);
    uint32_t last = wb().tabs.back().id;
    auto row = [&] { return w.element_bounds("div#tab#" + std::to_string(last)); };
    EXPECT_TRUE(shows(w, "div#tab#" + std::to_string(wb().tabs[0].id)));
    EXPECT_FALSE(row()) << "a row far below the view is not built";
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.activate_tab(last);
        c.notify();
    });
    w.run_until_parked();
    auto region = w.element_bounds("div#tab-list-region");
    ASSERT_TRUE(row() && region) << w.element_tree();
    float bottom = row()->origin.y + row()->size.height;
    float region_bottom = region->origin.y + region->size.height;
    EXPECT_LE(bottom, region_bottom + 0.5f);
    EXPECT_GT(bottom, region_bottom - 30) << "scrolled just far enough";
    // A later render leaves the scroll where it is.
    auto before = row()->origin.y;
    cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
    w.run_until_parked();
    EXPECT_EQ(row()->origin.y, before);
}

// The "New tab" row opens the menu of kinds; its keys choose while it is open.
TEST_F(SidebarTest, TheNewTabRowOpensTheMenuOfKindsWhoseKeysChoose) {
    auto w = three_tabs();
    size_t before = wb().tabs.size();
    auto row = w.element_bounds("div#sidebar-new-tab");
    ASSERT_TRUE(row);
    w.simulate_click(centre(*row));
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), before) << "the row asks first";
    std::string tree = w.element_tree();
    for (const char* label : {"Chat", "Terminal", "Browser", "File", "Simulator"})
        EXPECT_NE(tree.find(label), std::string::npos) << label << "\n" << tree;
    w.simulate_keystroke("2");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), before + 1);
    const auto* active = wb().tab(wb().active_tab);
    ASSERT_TRUE(active && active->pane_group);
    EXPECT_EQ(active->pane_group->item(active->pane_group->active_pane())->kind(),
              app_state::PaneKind::Terminal);
}

TEST_F(SidebarTest, TheFilterNarrowsTheListAndEnterOpensTheFirstRow) {
    auto w = three_tabs();
    auto filter = w.element_bounds("div#tab-filter");
    ASSERT_TRUE(filter);
    w.simulate_click(centre(*filter));
    w.simulate_input("GAM");
    w.run_until_parked();
    uint32_t gamma = wb().tabs[2].id;
    EXPECT_TRUE(shows(w, "div#tab#" + std::to_string(gamma)));
    EXPECT_FALSE(shows(w, "div#tab#" + std::to_string(wb().tabs[1].id)));
    EXPECT_FALSE(shows(w, "div#sidebar-new-tab")) << "a filter hides the New tab row";
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, gamma);
}

TEST_F(SidebarTest, DraggingARowOntoTheLowerHalfOfAnotherMovesItAfterThatRow) {
    auto w = three_tabs();
    auto ids = order();
    auto first = w.element_bounds("div#tab#" + std::to_string(ids[0]));
    auto last = w.element_bounds("div#tab#" + std::to_string(ids[2]));
    ASSERT_TRUE(first && last);
    w.simulate_mouse_down(centre(*first));
    w.simulate_mouse_move({centre(*first).x, centre(*first).y + 6}, gui::MouseButton::Left);
    gui::Point<> lower{centre(*last).x, last->origin.y + last->size.height - 4};
    w.simulate_mouse_move(lower, gui::MouseButton::Left);
    w.simulate_mouse_up(lower);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[1], ids[2], ids[0]}));
}

// A tab row dragged onto the right half of the shown tab's pane joins its panes there; the
// dropped tab is gone.
TEST_F(SidebarTest, ATabDroppedOnAPaneJoinsItsPanesBesideIt) {
    auto w = three_tabs();
    auto ids = order();
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.activate_tab(ids[0]);
        c.notify();
    });
    w.run_until_parked();
    auto source = w.element_bounds("div#tab#" + std::to_string(ids[2]));
    auto pane = w.element_bounds("div#pane#1");
    ASSERT_TRUE(source && pane) << w.element_tree();
    w.simulate_mouse_down(centre(*source));
    w.simulate_mouse_move({centre(*source).x + 8, centre(*source).y}, gui::MouseButton::Left);
    gui::Point<> right{pane->origin.x + pane->size.width * 0.9f, centre(*pane).y};
    w.simulate_mouse_move(right, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop-indicator#1")) << "the right half shows where it lands";
    w.simulate_mouse_up(right);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[0], ids[1]}));
    const auto& group = *wb().tab(ids[0])->pane_group;
    ASSERT_EQ(group.pane_count(), 2u);
    auto panes = group.panes_in_layout();
    auto state = group.item(panes[1])->saved_state();
    const auto* files = std::get_if<app_state::FilesState>(&state);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->folder, "/tmp/app/gamma") << "the dropped tab's pane sits on the right";
    EXPECT_EQ(group.active_pane(), panes[1]);
}

// A tab whose pane stands in a window of its own can be dropped too: that window closes and the
// pane joins the tiles.
TEST_F(SidebarTest, ATabWithAPoppedOutPaneDropsOntoAPaneAndItsWindowCloses) {
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs.push_back(
        app_state::testing::tab_in(1, app_state::TerminalState{"/tmp/app", 13, std::nullopt}));
    auto w = open(s);
    auto ids = order();
    ASSERT_EQ(ids.size(), 2u);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.pop_out(ids[1], 1);
        a.activate_tab(ids[0]);
        c.notify();
    });
    w.run_until_parked();
    ASSERT_EQ(gui::windows(cx.app()).size(), 2u);
    auto source = w.element_bounds("div#tab#" + std::to_string(ids[1]));
    auto pane = w.element_bounds("div#pane#1");
    ASSERT_TRUE(source && pane) << w.element_tree();
    w.simulate_mouse_down(centre(*source));
    w.simulate_mouse_move({centre(*source).x + 8, centre(*source).y}, gui::MouseButton::Left);
    gui::Point<> right{pane->origin.x + pane->size.width * 0.9f, centre(*pane).y};
    w.simulate_mouse_move(right, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#pane-drop-indicator#1"));
    w.simulate_mouse_up(right);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[0]}));
    const auto& group = *wb().tab(ids[0])->pane_group;
    ASSERT_EQ(group.pane_count(), 2u);
    EXPECT_TRUE(group.popped_out.empty());
    EXPECT_EQ(group.item(group.panes_in_layout()[1])->kind(), app_state::PaneKind::Terminal);
    EXPECT_EQ(gui::windows(cx.app()).size(), 1u) << "the pop-out window closed";
}

TEST_F(SidebarTest, TheNewWorkspaceDialogMakesAWorkspaceForTheChosenFolder) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zephrin-workspace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path folder = fs::canonical(pattern);
    fs::create_directories(folder / "site");
    auto w = three_tabs();
    size_t before = wb().workspaces.size();
    auto button = w.element_bounds("div#new-workspace");
    ASSERT_TRUE(button);
    w.simulate_click(centre(*button));
    w.run_until_parked();
    ASSERT_TRUE(shows(w, "div#workspace-dialog")) << w.element_tree();
    w.simulate_keystroke("ctrl-a");
    w.simulate_input((folder / "nothing-here").string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#path-search-error")) << "a missing folder keeps the dialog open";
    EXPECT_EQ(wb().workspaces.size(), before);
    w.simulate_keystroke("ctrl-a");
    w.simulate_input((folder / "site").string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#workspace-dialog"));
    ASSERT_EQ(wb().workspaces.size(), before + 1);
    const auto& made = wb().workspaces.back();
    EXPECT_EQ(made.directory, folder / "site");
    EXPECT_EQ(made.name, "site");
    EXPECT_EQ(wb().active_workspace, made.id);
    fs::remove_all(folder);
}

// A right press on a row opens the tab's menu; a file tab offers the four entries every tab
// has.
TEST_F(SidebarTest, ARowsContextMenuOffersTheTabsEntriesAndActsOnThatTab) {
    auto w = three_tabs();
    uint32_t third = wb().tabs[2].id;
    auto row = w.element_bounds("div#tab#" + std::to_string(third));
    ASSERT_TRUE(row);
    w.simulate_mouse_down(centre(*row), gui::MouseButton::Right);
    w.simulate_mouse_up(centre(*row), gui::MouseButton::Right);
    w.run_until_parked();
    std::string tree = w.element_tree();
    for (const char* label : {"Pin Tab", "Rename Tab", "Move to Inactive", "Close Tab"})
        EXPECT_NE(tree.find(label), std::string::npos) << label << "\n" << tree;
    EXPECT_EQ(tree.find("Copy Conversation"), std::string::npos);
    w.simulate_keystroke("r");
    w.run_until_parked();
    const auto& rename = cx.read(*entity).tab_strip_state().rename;
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->id, third);
}

TEST_F(SidebarTest, HidingModelUsageLimitsTakesTheMeterAway) {
    for (bool hide : {false, true}) {
        settings::update_settings(cx.app(),
                                  [&](settings::Config& c) { c.hide_model_usage_limits = hide; });
        auto w = three_tabs();
        EXPECT_EQ(shows(w, "div#sidebar-usage"), !hide) << hide;
    }
}

TEST_F(SidebarTest, TheSidebarDividerIsASharedResizeHandleWhoseDragSetsTheWidth) {
    auto w = three_tabs();
    auto handle = w.element_bounds("div#tab-sidebar-divider");
    ASSERT_TRUE(handle);
    // The 1 px edge at x = 220 is grabbed across 7 px.
    EXPECT_FLOAT_EQ(handle->origin.x, 217);
    EXPECT_FLOAT_EQ(handle->size.width, 7);
    EXPECT_FALSE(shows(w, "div#active-resize-handle"));

    gui::Point<> grab = centre(*handle);
    w.simulate_mouse_down(grab);
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#sidebar-resize-layer"));
    EXPECT_TRUE(shows(w, "div#active-resize-handle"));
    w.simulate_mouse_move({grab.x + 80, grab.y + 200}, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).tab_sidebar_width, 300);
    auto moved = w.element_bounds("div#tab-sidebar-divider");
    ASSERT_TRUE(moved);
    EXPECT_FLOAT_EQ(moved->origin.x, 297);

    w.simulate_mouse_up({grab.x + 80, grab.y + 200});
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#sidebar-resize-layer"));
    w.simulate_mouse_move({grab.x + 200, grab.y}, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).tab_sidebar_width, 300)
        << "only a drag changes it";
}

// A terminal stand-in that takes the keys when pressed, like the real view.
class FocusableTerminal final : public pane_group::PaneContent {
public:
    explicit FocusableTerminal(app_state::PaneItemState state) : state_(std::move(state)) {}
    app_state::PaneItemState saved_state() override { return state_; }
    std::string title() const override { return "Terminal"; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{pane_group::icons::kTerminal};
    }
    void focus(gui::Window& window) override {
        ++focus_requests;
        window.focus(handle(window));
    }
    gui::AnyElement render(gui::Window& window) override {
        return gui::div().id("terminal-text").size_full().track_focus(handle(window));
    }
    bool focused(gui::Window& window) { return window.is_focused(handle(window)); }
    int focus_requests{0};

private:
    const gui::FocusHandle& handle(gui::Window& window) {
        if (!focus_)
            focus_ = window.focus_handle();
        return *focus_;
    }
    app_state::PaneItemState state_;
    std::optional<gui::FocusHandle> focus_;
};

// The sidebar beside a tab of one terminal; every terminal the window makes is focusable and
// lands in `terminals`. With `split`, a second terminal stands to the right of the first and
// holds the keys after a click.
gui::TestWindow open_terminal_tab(SidebarTest& t,
                                  std::vector<std::shared_ptr<FocusableTerminal>>& terminals,
                                  bool split = false) {
    pane_group::register_pane_content(
        t.cx.app(), app_state::PaneKind::Terminal,
        {nullptr, [&terminals](const app_state::PaneItemState& state, gui::Window&, gui::App&) {
             terminals.push_back(std::make_shared<FocusableTerminal>(state));
             return terminals.back();
         }});
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second = app_state::TerminalState{"/tmp/app", 13, std::nullopt};
    auto w = t.open(s);
    if (!split)
        return w;
    const uint32_t tab = t.wb().tabs[0].id;
    t.cx.update(*t.entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.workbench().tab(tab)->pane_group->split(
            layout::PaneSide::Right, app_state::TerminalState{"/tmp/app", 13, std::nullopt});
        c.notify();
    });
    w.run_until_parked();
    w.simulate_click(centre(*w.element_bounds("div#pane#2")));
    w.run_until_parked();
    return w;
}

// Closing the last tab takes away the view that held the keys; the empty tab view leaves them
// with the window, so Ctrl+N opens a tab again.
TEST_F(SidebarTest, AfterTheLastTabClosesTheWindowsKeysStillWork) {
    register_global_key_bindings(cx.app());
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals);
    ASSERT_EQ(terminals.size(), 1u);
    w.simulate_click(centre(*w.element_bounds("div#pane#1")));
    w.run_until_parked();
    ASSERT_TRUE(terminals[0]->focused(w.window()));
    w.simulate_keystroke("ctrl-w");
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), 0u);
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_EQ(wb().tabs.size(), 1u);
}

TEST_F(SidebarTest, APressNextToTheSidebarReachesTheTerminalNotTheDivider) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals);
    ASSERT_EQ(terminals.size(), 1u);
    auto terminal = terminals[0];
    auto handle = w.element_bounds("div#tab-sidebar-divider");
    auto pane = w.element_bounds("div#pane#1");
    auto text = w.element_bounds("div#terminal-text");
    auto filter = w.element_bounds("div#tab-filter");
    ASSERT_TRUE(handle && pane && text && filter);
    // The pane area keeps its margin from the sidebar's edge, so the handle's 7 px never reach
    // a pane, let alone its text.
    EXPECT_LE(handle->origin.x + handle->size.width, pane->origin.x);

    struct Case {
        const char* where;
        float x;
    };
    for (const Case& c : std::vector<Case>{
             {"the first text column", text->origin.x + 1},
             {"the pane's margin before it", pane->origin.x + 2},
         }) {
        w.simulate_click(centre(*filter));
        w.run_until_parked();
        ASSERT_FALSE(terminal->focused(w.window())) << c.where;
        const gui::Point<> start{c.x, text->origin.y + 40};
        w.simulate_mouse_down(start);
        w.simulate_mouse_move({start.x + 60, start.y + 20}, gui::MouseButton::Left);
        w.simulate_mouse_up({start.x + 60, start.y + 20});
        w.run_until_parked();
        EXPECT_TRUE(terminal->focused(w.window())) << c.where;
        EXPECT_FALSE(shows(w, "div#sidebar-resize-layer")) << c.where;
        EXPECT_FLOAT_EQ(settings::config_or_defaults(cx.app()).tab_sidebar_width, 220) << c.where;
    }
}

TEST_F(SidebarTest, DraggingTheSidebarsEdgeOrAPaneDividerLeavesTheKeysInThePane) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals, true);
    ASSERT_EQ(terminals.size(), 2u);
    ASSERT_TRUE(terminals[1]->focused(w.window()));
    for (const char* handle : {"div#tab-sidebar-divider", "div#divider#2"}) {
        auto edge = w.element_bounds(handle);
        ASSERT_TRUE(edge) << handle;
        const gui::Point<> grab = centre(*edge);
        w.simulate_mouse_down(grab);
        w.simulate_mouse_move({grab.x + 40, grab.y}, gui::MouseButton::Left);
        w.simulate_mouse_up({grab.x + 40, grab.y});
        w.run_until_parked();
        EXPECT_TRUE(terminals[1]->focused(w.window())) << handle;
        EXPECT_NE(w.element_bounds(handle)->origin.x, edge->origin.x) << handle << " moved";
    }
}

TEST_F(SidebarTest, ClickingTheActiveTabsRowLeavesTheKeysInItsPane) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals);
    ASSERT_EQ(terminals.size(), 1u);
    auto terminal = terminals[0];
    w.simulate_click(centre(*w.element_bounds("div#terminal-text")));
    w.run_until_parked();
    ASSERT_TRUE(terminal->focused(w.window()));
    auto row = w.element_bounds("div#tab#" + std::to_string(wb().active_tab));
    ASSERT_TRUE(row) << w.element_tree();
    w.simulate_click(centre(*row));
    w.run_until_parked();
    EXPECT_TRUE(terminal->focused(w.window()));
}

TEST_F(SidebarTest, APaneMenuOpenedOnAnotherPaneGivesThatPaneTheKeys) {
    std::vector<std::shared_ptr<FocusableTerminal>> terminals;
    auto w = open_terminal_tab(*this, terminals, true);
    ASSERT_EQ(terminals.size(), 2u);
    auto first = w.element_bounds("div#pane#1");
    ASSERT_TRUE(first);
    // The second pane took the keys; the menu of the other one moves them there.
    ASSERT_TRUE(terminals[1]->focused(w.window()));
    const int before = terminals[0]->focus_requests;
    w.simulate_mouse_down(centre(*first), gui::MouseButton::Right);
    w.simulate_mouse_up(centre(*first), gui::MouseButton::Right);
    w.run_until_parked();
    EXPECT_NE(w.element_tree().find("Copy all text"), std::string::npos);
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u);
    EXPECT_GT(terminals[0]->focus_requests, before) << "the pane took the keys before the menu did";
    EXPECT_FALSE(terminals[1]->focused(w.window()));
}

TEST_F(SidebarTest, TheSidebarDividerStopsAtItsLimitsAndStoresAnUnscaledWidth) {
    struct Case {
        float pointer;
        float window;
        float scale;
        float setting;
    };
    for (const auto& c : std::vector<Case>{
             {100, 1100, 1, 220},
             {300, 1100, 1, 300},
             {900, 1100, 1, 360},
             {500, 800, 1, 360},  // the cap leaves the panes their room only down to the minimum
             {500, 560, 1, 220},
             {300, 1100, 1.5, 220},  // 330 px is the minimum at this zoom
             {450, 1100, 1.5, 300},
             {900, 1100, 1.5, 360},
             {500, 900, 1.5, 443 / 1.5f},  // 900 - 1 - 330 - 126 = 443 px, stored unscaled
         })
        EXPECT_FLOAT_EQ(dragged_sidebar_width(c.pointer, 0, c.window, c.scale), c.setting)
            << c.pointer << " in " << c.window << " at " << c.scale;
}

}  // namespace
}  // namespace zephrin::app
