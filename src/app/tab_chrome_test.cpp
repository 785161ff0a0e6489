// The window's tab chrome as the user meets it: the horizontal tab bar when the tabs are not in
// the sidebar, and the rail with its bell, its tiles and its buttons.

#include <gtest/gtest.h>

#include "app/test_support/app_window_fixture.h"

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
        if (here && id != pinned)
            EXPECT_GT(bounds(w, slot(id)).origin.x, separator.origin.x);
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

TEST_F(TabChromeTest, AHoveredRailItemNamesItselfBesideTheCollapsedRail) {
    app_state::SessionState s = three_tab_session();
    s.workspaces[0].name = "zephrin";
    auto w = open(s);
    w.simulate_mouse_move(centre(bounds(w, "div#home")));
    w.run_until_parked();
    auto label = bounds(w, "div#rail-hover-label");
    EXPECT_GT(label.origin.x, 48) << "beside the rail";
    EXPECT_NE(w.element_tree().find("Home"), std::string::npos);
    w.simulate_mouse_move(centre(bounds(w, "div#workspace#1")));
    w.run_until_parked();
    EXPECT_NE(w.element_tree().find("zephrin"), std::string::npos);
    w.simulate_mouse_move({700, 500});
    w.run_until_parked();
    EXPECT_FALSE(shows(w, "div#rail-hover-label"));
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
