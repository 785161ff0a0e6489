// The window's tab chrome as the user meets it: the horizontal tab bar when the tabs are not in
// the sidebar, and the rail with its bell, its tiles and its buttons.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "app/test_support/app_window_fixture.h"
#include "assets/asset_source.h"
#include "gui/element/svg.h"

namespace zephrin::app {
namespace {

using testing::centre;

struct TabChromeTest : testing::SettingsWindowTest {
    gui::Bounds<> bounds(const gui::TestWindow& w, const std::string& element) {
        auto b = w.element_bounds(element);
        EXPECT_TRUE(b) << element << "\n" << w.element_tree();
        return b.value_or(gui::Bounds<>{});
    }
    void settle(gui::TestWindow& w) {
        for (int i = 0; i < 30; ++i) {
            cx.advance_clock(std::chrono::milliseconds(16));
            w.draw();
        }
    }
    std::string slot(uint32_t tab) { return "div#tab-slot#" + std::to_string(tab); }
};

TEST_F(TabChromeTest, WithoutVerticalTabsTheTabsStandInABarAboveThePanes) {
    auto w = three_tabs();
    EXPECT_FALSE(shows(w, "div#tab-list-region")) << "no tab column";
    auto bar = bounds(w, "div#tab-bar");
    EXPECT_FLOAT_EQ(bar.origin.x, 49) << "right of the rail and its divider";
    EXPECT_FLOAT_EQ(bar.origin.y, 0);
    EXPECT_FLOAT_EQ(bar.size.height, 32);
    for (uint32_t id : order()) {
        auto s = bounds(w, slot(id));
        EXPECT_GE(s.origin.y, 0);
        EXPECT_LE(s.origin.y + s.size.height, 32);
    }
    EXPECT_TRUE(shows(w, "div#bar-new-tab"));
    EXPECT_TRUE(shows(w, "div#new-tab"));
    EXPECT_TRUE(shows(w, "div#toggle-file-tree"));
    auto pane = bounds(w, "div#pane#1");
    EXPECT_GE(pane.origin.y, 33) << "the panes start below the bar";

    // A click on a slot shows its tab.
    uint32_t third = order()[2];
    w.simulate_click(centre(bounds(w, slot(third))));
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, third);

    // The toggle puts the tabs back into the sidebar.
    w.simulate_click(centre(bounds(w, "div#toggle-tab-sidebar")));
    w.run_until_parked();
    EXPECT_TRUE(settings::current_config(cx.app()).vertical_tabs);
    EXPECT_TRUE(shows(w, "div#tab-list-region"));
    EXPECT_FALSE(shows(w, "div#tab-bar"));
    EXPECT_TRUE(shows(w, "div#toggle-tab-sidebar")) << "the header offers the way back";
}

TEST_F(TabChromeTest, TheFileTreeToggleIsOffWhileTheTabShowsALoneVideo) {
    app_state::SessionState s = three_tab_session();
    s.tabs[0].pane_group.panes[0].second =
        app_state::DocumentState{"/tmp/app", "/tmp/app/clip.mp4", std::nullopt};
    auto w = open(s);
    ASSERT_TRUE(shows(w, "div#video-tab"));
    const bool before = settings::current_config(cx.app()).file_tree_visible;
    w.simulate_click(centre(bounds(w, "div#toggle-file-tree")));
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).file_tree_visible, before)
        << "the video covers the file sidebar's place";

    w.simulate_click(centre(bounds(w, slot(order()[1]))));
    w.run_until_parked();
    ASSERT_FALSE(shows(w, "div#video-tab"));
    w.simulate_click(centre(bounds(w, "div#toggle-file-tree")));
    w.run_until_parked();
    EXPECT_NE(settings::current_config(cx.app()).file_tree_visible, before)
        << "a tab of tiles lets the sidebar open";
}

// A file's icon in the bar is drawn at three quarters of its strength until its tab is hovered,
// shown or has news; other icons keep theirs.
TEST_F(TabChromeTest, AFilesIconInTheBarIsTonedDownUntilItsTabWantsNotice) {
    app_state::SessionState s = three_tab_session();
    s.tabs[1].pane_group.panes[0].second =
        app_state::DocumentState{"/tmp/app", "/tmp/app/notes.txt", std::nullopt};
    cx.app().set_global(gui::AssetSourceGlobal{assets::embedded_asset_source()});
    auto w = open(s);
    const uint32_t doc = order()[1];
    const uint32_t files = order()[2];
    ASSERT_NE(wb().active_tab, doc);
    // The strongest channel inside a tab's icon, over the dark bar.
    auto peak = [&](uint32_t tab) {
        w.draw();
        auto icon = bounds(w, "div#tab-icon#" + std::to_string(tab));
        auto rgba = w.render_rgba();
        const size_t width = static_cast<size_t>(w.window().viewport_size().width);
        int best = 0;
        for (int y = static_cast<int>(icon.origin.y); y < icon.origin.y + icon.size.height; ++y)
            for (int x = static_cast<int>(icon.origin.x); x < icon.origin.x + icon.size.width; ++x)
                for (int c = 0; c < 3; ++c)
                    best = std::max<int>(best, rgba[(y * width + x) * 4 + c]);
        return best;
    };
    const int quiet = peak(doc);
    const int other = peak(files);
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        auto& group = *a.workbench().tab(doc)->pane_group;
        group.unseen.insert(group.active_pane());
        c.notify();
    });
    w.run_until_parked();
    const int unseen = peak(doc);
    // The file's own icon at full strength; toned down, the muted glyph at 75 % over the 0x0F bar.
    EXPECT_GT(unseen, 0.75 * 0x9E + 0.25 * 0x0F + 3);
    EXPECT_NEAR(quiet, 0.75 * 0x9E + 0.25 * 0x0F, 3);
    EXPECT_NEAR(other, 0x9E, 3) << "a folder's icon is not a file's";
}

TEST_F(TabChromeTest, TheBarShowsPinnedTabsFirstBehindASeparatorAndNeverOtherWorkspaces) {
    app_state::SessionState s = three_tab_session();
    s.tabs[1].pinned = true;
    s.tabs.push_back(app_state::testing::tab_in(2, app_state::FilesState{"/tmp/app/delta"}));
    auto w = open(s);
    auto ids = order();
    uint32_t pinned = ids[0];
    EXPECT_TRUE(wb().tab(pinned)->pinned) << "the pinned tab leads";
    auto separator = bounds(w, "div#bar-separator");
    EXPECT_LT(bounds(w, slot(pinned)).origin.x, separator.origin.x);
    for (uint32_t id : ids) {
        bool here = wb().tab(id)->workspace == wb().active_workspace;
        EXPECT_EQ(shows(w, slot(id)), here) << id;
        if (here && id != pinned) {
            EXPECT_GT(bounds(w, slot(id)).origin.x, separator.origin.x);
        }
    }
}

TEST_F(TabChromeTest, DraggingASlotAlongTheBarMovesItsTab) {
    auto w = three_tabs();
    auto ids = order();
    auto first = bounds(w, slot(ids[0]));
    auto second = bounds(w, slot(ids[1]));
    gui::Point<> grab = centre(first);
    w.simulate_mouse_down(grab);
    w.simulate_mouse_move({grab.x + 8, grab.y}, gui::MouseButton::Left);
    w.run_until_parked();
    // Past the neighbour's centre by more than the hysteresis: the neighbour makes room.
    gui::Point<> past{grab.x + second.size.width * 0.5f + 12, grab.y};
    w.simulate_mouse_move(past, gui::MouseButton::Left);
    w.run_until_parked();
    EXPECT_EQ(order(), ids) << "nothing moves in the window model before the drop";
    settle(w);
    auto moved = bounds(w, slot(ids[1]));
    EXPECT_NEAR(moved.origin.x, first.origin.x, 1) << "the neighbour slid into the first place";
    EXPECT_NEAR(moved.size.width, second.size.width, 1) << "every slot keeps its size";
    EXPECT_NEAR(bounds(w, slot(ids[0])).size.width, first.size.width, 1);
    w.simulate_mouse_up(past);
    w.run_until_parked();
    EXPECT_EQ(order(), (std::vector<uint32_t>{ids[1], ids[0], ids[2]}));
    settle(w);
    EXPECT_FALSE(cx.read(*entity).tab_strip_state().bar_reorder) << "settled, the reorder ends";
}

TEST_F(TabChromeTest, TheRailsButtonsShowTheSettingsTheHomePageAndTheHistory) {
    auto w = three_tabs();
    EXPECT_TRUE(shows(w, "div#keyboard-shortcuts"));
    EXPECT_TRUE(shows(w, "div#chat-history"));
    w.simulate_click(centre(bounds(w, "div#settings")));
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Settings);
    w.simulate_click(centre(bounds(w, "div#home")));
    w.run_until_parked();
    EXPECT_EQ(wb().page, workbench::Page::Home);
}

TEST_F(TabChromeTest, TheHistoryAndSettingsButtonsNameThemselvesInTooltipCards) {
    auto w = three_tabs();
    for (const auto& [button, tip] :
         {std::pair{"div#chat-history", "History"}, std::pair{"div#settings", "Settings"}}) {
        w.simulate_mouse_move(centre(bounds(w, button)));
        cx.advance_clock(gui::kTooltipDelay);
        w.run_until_parked();
        auto card = w.element_bounds("div#tooltip-card");
        ASSERT_TRUE(card) << button;
        auto text = w.element_bounds(std::string("text \"") + tip + "\"");
        ASSERT_TRUE(text) << button;
        EXPECT_TRUE(card->contains(text->center())) << button;
        w.simulate_mouse_move({600, 400});
        w.run_until_parked();
    }
}

TEST_F(TabChromeTest, AHoveredRailItemNamesItselfOnTheRailsInnerSide) {
    for (bool rail_on_right : {false, true}) {
        settings::update_settings(
            cx.app(), [&](settings::Config& c) { c.file_tree_on_left = rail_on_right; });
        app_state::SessionState s = three_tab_session();
        s.workspaces[0].name = "zephrin";
        auto w = open(s);
        auto home = bounds(w, "div#home");
        w.simulate_mouse_move(centre(home));
        w.run_until_parked();
        auto label = bounds(w, "div#rail-hover-label");
        if (rail_on_right) {
            EXPECT_GT(home.origin.x, 1000) << "the rail stands at the right edge";
            EXPECT_LT(label.origin.x + label.size.width, 1100 - 48) << "left of the rail";
        } else {
            EXPECT_GT(label.origin.x, 48) << "right of the rail";
        }
        EXPECT_NE(w.element_tree().find("Home"), std::string::npos);
        w.simulate_mouse_move(centre(bounds(w, "div#workspace#1")));
        w.run_until_parked();
        EXPECT_NE(w.element_tree().find("zephrin"), std::string::npos);
        w.simulate_mouse_move({700, 500});
        w.run_until_parked();
        EXPECT_FALSE(shows(w, "div#rail-hover-label"));
    }
}

// A sidebar on the right keeps the rail at the window's edge, with or without the tab column, and
// the bell's panel opens to its left.
TEST_F(TabChromeTest, ARightHandSidebarKeepsTheRailAtTheWindowsEdge) {
    for (bool vertical : {false, true}) {
        settings::update_settings(cx.app(), [&](settings::Config& c) {
            c.file_tree_on_left = true;
            c.vertical_tabs = vertical;
        });
        auto w = three_tabs();
        auto home = bounds(w, "div#home");
        EXPECT_GT(home.origin.x, 1100 - 48) << vertical;
        if (vertical) {
            EXPECT_LE(bounds(w, "div#tab-column").origin.x + bounds(w, "div#tab-column").size.width,
                      home.origin.x);
        }
        auto bell = bounds(w, "div#alerts");
        w.simulate_click(centre(bell));
        w.run_until_parked();
        auto panel = bounds(w, "div#alerts-panel");
        EXPECT_LE(panel.origin.x + panel.size.width, bell.origin.x) << vertical;
    }
}

// The tour points at the new-workspace button first, then, once a workspace is made, at the
// new-tab button of the sidebar or of the bar; it stands back while the dialog is open and ends
// when a tab opens.
TEST_F(TabChromeTest, TheToursCalloutsPointAtNewWorkspaceThenNewTab) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zephrin-tour-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path folder = fs::canonical(pattern);
    auto w = three_tabs();
    EXPECT_FALSE(shows(w, "div#tour-callout")) << "no tour before the intro cards are left";
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>& c) {
        a.set_modal(modal::Onboarding{kLastOnboardingPage});
        a.set_modal(modal::None{});
        c.notify();
    });
    w.run_until_parked();
    auto beside = [&](const char* control) {
        auto callout = bounds(w, "div#tour-callout");
        auto button = bounds(w, control);
        EXPECT_NEAR(callout.origin.y, button.origin.y + button.size.height / 2, button.size.height)
            << control;
        return callout;
    };
    EXPECT_GE(beside("div#new-workspace").origin.x, bounds(w, "div#new-workspace").origin.x);
    EXPECT_NE(w.element_tree().find("Create a workspace"), std::string::npos);

    w.simulate_click(centre(bounds(w, "div#new-workspace")));
    w.run_until_parked();
    ASSERT_TRUE(shows(w, "div#workspace-dialog"));
    EXPECT_EQ(w.element_tree().find("Create a workspace"), std::string::npos)
        << "not over the dialog";
    w.simulate_keystroke("ctrl-a");
    w.simulate_input(folder.string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    ASSERT_EQ(wb().workspaces.size(), 2u);
    EXPECT_EQ(cx.read(*entity).tour_step(), 3);
    ASSERT_TRUE(shows(w, "div#workspace-new-tab#" + std::to_string(wb().active_workspace)))
        << "the second workspace brings the sidebar";
    beside(("div#workspace-new-tab#" + std::to_string(wb().active_workspace)).c_str());
    EXPECT_NE(w.element_tree().find("Open a tab"), std::string::npos);

    settings::update_settings(cx.app(), [](settings::Config& c) { c.vertical_tabs = false; });
    settle(w);
    auto below = bounds(w, "div#tour-callout");
    auto new_tab = bounds(w, "div#new-tab");
    EXPECT_GE(below.origin.y, new_tab.origin.y + new_tab.size.height) << "below the bar's button";

    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_EQ(cx.read(*entity).tour_step(), 6);
    EXPECT_EQ(w.element_tree().find("Open a tab"), std::string::npos);
    fs::remove_all(folder);
}

TEST_F(TabChromeTest, ATileDraggedAboveAnotherTakesItsPlaceAndSettles) {
    app_state::SessionState s = three_tab_session();
    s.workspaces.push_back(s.workspaces[0]);
    s.workspaces[1].id = 2;
    s.workspaces[1].name = "second";
    auto w = open(s);
    ASSERT_EQ(wb().workspaces.size(), 2u);
    auto top = bounds(w, "div#workspace#1");
    auto lower = bounds(w, "div#workspace#2");
    gui::Point<> grab = centre(lower);
    w.simulate_mouse_down(grab);
    w.simulate_mouse_move({grab.x, grab.y - 8}, gui::MouseButton::Left);
    w.run_until_parked();
    gui::Point<> over{grab.x, top.origin.y + 4};
    w.simulate_mouse_move(over, gui::MouseButton::Left);
    w.run_until_parked();
    settle(w);
    EXPECT_NEAR(bounds(w, "div#workspace#1").origin.y, lower.origin.y, 1)
        << "the other tile made room";
    w.simulate_mouse_up(over);
    w.run_until_parked();
    ASSERT_EQ(wb().workspaces.size(), 2u);
    EXPECT_EQ(wb().workspaces[0].id, 2u);
    EXPECT_EQ(wb().workspaces[1].id, 1u);
    w.simulate_mouse_move({700, 500});
    settle(w);
    EXPECT_FALSE(cx.read(*entity).tab_strip_state().rail_drag) << "settled, the drag ends";
    EXPECT_NEAR(bounds(w, "div#workspace#2").origin.y, top.origin.y, 1);
}

app_state::SessionState two_workspaces() {
    app_state::SessionState s = testing::SettingsWindowTest::three_tab_session();
    s.workspaces.push_back(s.workspaces[0]);
    s.workspaces[1].id = 2;
    s.workspaces[1].name = "second";
    return s;
}

// Tiles grow under the pointer, but not under a menu; the home item lies outside the tile
// column and stays as it is. The rail's sizes follow the zoom.
TEST_F(TabChromeTest, OnlyTheTilesInViewGrowUnderThePointerAndTheRailFollowsTheZoom) {
    auto w = open(two_workspaces());
    auto rest = bounds(w, "div#workspace#1");
    EXPECT_NEAR(rest.size.width, 32, 0.5);
    w.simulate_mouse_move(centre(bounds(w, "div#home")));
    settle(w);
    EXPECT_NEAR(bounds(w, "div#home").size.width, 32, 0.5) << "the home item is no tile";
    w.simulate_mouse_move(centre(rest));
    settle(w);
    EXPECT_GT(bounds(w, "div#workspace#1").size.width, 36) << "the tile under the pointer grows";

    // A tab's menu stands over the window: the tiles rest.
    const gui::Point<> tab = centre(bounds(w, slot(wb().tabs[0].id)));
    w.simulate_mouse_down(tab, gui::MouseButton::Right);
    w.simulate_mouse_up(tab, gui::MouseButton::Right);
    w.run_until_parked();
    ASSERT_NE(w.element_tree().find("Close Tab"), std::string::npos) << w.element_tree();
    w.simulate_mouse_move(centre(bounds(w, "div#workspace#2")));
    settle(w);
    EXPECT_NEAR(bounds(w, "div#workspace#1").size.width, 32, 0.5);
    EXPECT_NEAR(bounds(w, "div#workspace#2").size.width, 32, 0.5);

    w.simulate_click({700, 500});
    w.run_until_parked();
    ASSERT_EQ(w.element_tree().find("Close Tab"), std::string::npos);
    w.simulate_mouse_move({700, 500});
    // What the app's root does with a 20 px base size.
    w.window().set_rem_size(20);
    w.window().refresh();
    settle(w);
    auto one = bounds(w, "div#workspace#1");
    auto two = bounds(w, "div#workspace#2");
    EXPECT_NEAR(one.size.width, 40, 0.5) << "2 rem";
    EXPECT_NEAR(two.origin.y - one.origin.y, 47.5, 0.5) << "2.375 rem apart";
}

// A dragged tile reorders the others only while the pointer is over the visible column; below it
// the order stays as it was last set.
TEST_F(TabChromeTest, ATileDraggedBelowTheVisibleColumnLeavesTheOrderAlone) {
    auto w = open(two_workspaces());
    gui::Point<> grab = centre(bounds(w, "div#workspace#1"));
    w.simulate_mouse_down(grab);
    w.simulate_mouse_move({grab.x, grab.y + 8}, gui::MouseButton::Left);
    w.run_until_parked();
    const auto& state = [&]() -> const tab_strip::TabStripState& {
        return cx.read(*entity).tab_strip_state();
    };
    ASSERT_TRUE(state().rail_drag);
    gui::Point<> below{grab.x, centre(bounds(w, "div#settings")).y};
    w.simulate_mouse_move(below, gui::MouseButton::Left);
    w.run_until_parked();
    settle(w);
    EXPECT_EQ(state().rail_drag->order, (std::vector<uint32_t>{1, 2}));
    w.simulate_mouse_up(below);
    w.run_until_parked();
    EXPECT_EQ(wb().workspaces[0].id, 1u);
}

TEST_F(TabChromeTest, ManyTilesScrollAndADraggedTileScrollsThemAtTheEdge) {
    app_state::SessionState s = three_tab_session();
    for (uint32_t id = 2; id <= 20; ++id) {
        s.workspaces.push_back(s.workspaces[0]);
        s.workspaces.back().id = id;
    }
    auto w = open(s);
    ASSERT_EQ(wb().workspaces.size(), 20u);
    auto settings_button = bounds(w, "div#settings");
    EXPECT_LE(settings_button.origin.y + settings_button.size.height, 740)
        << "the rail's own buttons stay in the window";
    auto first = bounds(w, "div#workspace#1");
    gui::Point<> grab = centre(first);
    w.simulate_mouse_down(grab);
    w.simulate_mouse_move({grab.x, grab.y + 8}, gui::MouseButton::Left);
    w.run_until_parked();
    // Down to the tiles' visible bottom edge: the column scrolls, frame by frame.
    auto new_workspace = bounds(w, "div#new-workspace");
    gui::Point<> edge{grab.x, new_workspace.origin.y - 8};
    w.simulate_mouse_move(edge, gui::MouseButton::Left);
    w.run_until_parked();
    settle(w);
    EXPECT_LT(cx.read(*entity).tab_strip_state().rail_scroll.offset().y, -20);
    w.simulate_mouse_up(edge);
    w.run_until_parked();
}

TEST_F(TabChromeTest, TheBellCountsUnreadAlertsAndOpensThePanel) {
    auto w = three_tabs();
    ASSERT_TRUE(shows(w, "div#alerts"));
    EXPECT_FALSE(shows(w, "div#alerts-badge"));
    auto alerts = *cx.read(*entity).alerts();
    for (int i = 0; i < 3; ++i)
        alerts.update(cx.app(), [](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
            a.record_agent_alert({"Done", std::nullopt, "icons/claude-logo.webp"}, std::nullopt, 1,
                                 {}, c);
        });
    w.run_until_parked();
    settle(w);
    ASSERT_TRUE(shows(w, "div#alerts-badge")) << w.element_tree();
    EXPECT_NE(w.element_tree().find("\"3\""), std::string::npos) << w.element_tree();
    w.simulate_click(centre(bounds(w, "div#alerts")));
    w.run_until_parked();
    EXPECT_TRUE(shows(w, "div#alerts-panel"));
}

// An agent that stopped in a pane nobody looked at leaves an alert; choosing it shows that pane,
// its card leaves once the pane was seen, and its log entry goes with the pane.
TEST_F(TabChromeTest, AnAlertShowsItsPaneAndLeavesOnceThePaneIsSeenOrGone) {
    auto w = three_tabs();
    const uint32_t shown = wb().active_tab;
    const uint32_t other = order()[2];
    ASSERT_NE(shown, other);
    auto alerts = *cx.read(*entity).alerts();
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.workbench().tab(other)->pane_group->unseen.insert(1);
        a.record_pane_alert(other, {"Claude Code finished", std::nullopt, 1, 1});
        a.sync_alerts();
        c.notify();
    });
    w.run_until_parked();
    const auto ref = alert_pane_ref(*wb().tab(other)->pane_group, 1);
    ASSERT_EQ(cx.read(alerts).log.size(), 1u);
    EXPECT_EQ(cx.read(alerts).log[0].pane, ref);
    ASSERT_EQ(cx.read(alerts).live_count(), 1u) << "still unseen: the card stays";

    const uint64_t id = cx.read(alerts).log[0].id;
    alerts.update(cx.app(), [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.open_logged(id, ref, c);
    });
    w.run_until_parked();
    EXPECT_EQ(wb().active_tab, other);
    EXPECT_TRUE(wb().tab(other)->pane_group->unseen.empty());
    EXPECT_EQ(cx.read(alerts).live_count(), 0u) << "the pane was seen";
    EXPECT_EQ(cx.read(alerts).log.size(), 1u);

    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.request_close({workbench::CloseKind::Tab, workbench::kClosePane, other, 0});
        c.notify();
    });
    w.run_until_parked();
    EXPECT_FALSE(wb().tab(other));
    EXPECT_TRUE(cx.read(alerts).log.empty()) << "its pane is gone";

    // An alert whose tab is gone shows nothing.
    alerts.update(cx.app(), [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.open_logged(99, ref, c);
    });
    w.run_until_parked();
    EXPECT_NE(wb().active_tab, other);
}

// With pane dividers on, the window behind the panes turns a lighter grey, so the gaps between
// panes read as lines.
TEST_F(TabChromeTest, PaneDividersLightenTheWindowBehindThePanes) {
    for (auto [dividers, grey] : {std::pair{false, 0x0F}, std::pair{true, 0x17}}) {
        settings::update_settings(cx.app(),
                                  [&](settings::Config& c) { c.pane_dividers = dividers; });
        auto w = three_tabs();
        auto pane = bounds(w, "div#pane#1");
        auto rgba = w.render_rgba();
        const size_t x = static_cast<size_t>(pane.origin.x) - 3;
        const size_t y = static_cast<size_t>(pane.origin.y) + 40;
        const uint8_t* p = &rgba[(y * 1100 + x) * 4];
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{grey, grey, grey}))
            << dividers;
    }
}

TEST_F(TabChromeTest, TheTopEdgeMovesTheWindowWhereNoTabBarStandsThere) {
    struct Case {
        const char* name;
        bool vertical;
        bool bottom;
        bool layer;
        bool top_edge;
    };
    const Case cases[] = {
        {"a tab bar at the top takes the edge", false, false, false, false},
        {"a tab bar at the bottom leaves it", false, true, true, false},
        {"the sidebar on the left: over it and along the content's top", true, false, true, true},
    };
    for (const auto& c : cases) {
        settings::update_settings(cx.app(), [&](settings::Config& s) {
            s.vertical_tabs = c.vertical;
            s.tab_bar_on_bottom = c.bottom;
        });
        auto w = three_tabs();
        EXPECT_EQ(shows(w, "div#window-drag"), c.layer) << c.name;
        EXPECT_EQ(shows(w, "div#top-edge-drag-area"), c.top_edge) << c.name;
        if (c.bottom) {
            auto bar = bounds(w, "div#tab-bar");
            EXPECT_FLOAT_EQ(bar.origin.y + bar.size.height, 740) << "the bar stands at the bottom";
        }
    }
}

}  // namespace
}  // namespace zephrin::app
