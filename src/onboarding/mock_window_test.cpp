#include "onboarding/mock_window.h"

#include <gtest/gtest.h>

#include <optional>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "onboarding/mock_pane.h"

namespace zephrin::onboarding {
namespace {

// A level's line continues below a row when the first later row at that depth or above sits
// exactly at that depth.
TEST(MockTree, GuideFlagsFollowTheRowsBelow) {
    struct Case {
        std::vector<uint32_t> depths;
        std::vector<std::vector<uint8_t>> want;
    };
    const Case cases[] = {
        {{0, 1, 1}, {{}, {0}, {0}}},
        {{0, 1, 1, 0}, {{}, {1}, {1}, {}}},
        {{0, 1, 2, 0}, {{}, {1}, {1, 0}, {}}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(new_row_states(c.depths), c.want);
}

// The browser drops its navigation buttons, then the lock, as the pane narrows.
TEST(MockPane, BrowserToolbarFitsTheWidth) {
    struct Case {
        float width;
        BrowserLayout want;
    };
    const Case cases[] = {
        {168 + 120, {3, true, 10}},
        {168 + 119.9f, {1, true, 10}},
        {168 + 60, {1, true, 10}},
        {168 + 59.9f, {0, false, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser_layout(c.width), c.want) << c.width;
    EXPECT_EQ(browser_toolbar_right_padding(4), 124);
    EXPECT_EQ(browser_toolbar_right_padding(0), 4);
    EXPECT_EQ(mock_pane_kind(7), MockPaneKind::Chat);
}

TEST(MockWindow, TargetPointsFollowTheLayout) {
    MockWindowState s;
    s.tree_rows = {{"a", 0, true, true}, {"b", 1, false, false}};
    using P = std::pair<float, float>;
    EXPECT_EQ(mock_target_point(s, MockTarget::NewTabButton, 0, 700), P(656, 16));
    EXPECT_EQ(mock_target_point(s, MockTarget::MenuRow, 2, 700), P(700 - 137.6f, 38 + 28 * 2.5f));
    EXPECT_EQ(mock_target_point(s, MockTarget::RailMark, 1, 700), P(24, 56 + 76));
    EXPECT_EQ(mock_target_point(s, MockTarget::TabClose, 2, 700), P(480, 16));
    EXPECT_EQ(mock_target_point(s, MockTarget::SidebarToggle, 0, 700), P(89, 16));
    EXPECT_EQ(mock_target_point(s, MockTarget::FileTreeToggle, 0, 700), P(682, 16));
    s.tree_open = 1;
    EXPECT_EQ(mock_target_point(s, MockTarget::TreeRow, 1, 700),
              P(700 - 240 + 58 + 16, 38 + 33 + 33));
    s.menu = MockMenu::Workspace;
    s.menu_workspace = 0;
    EXPECT_EQ(mock_target_point(s, MockTarget::MenuRow, 0, 700), P(92, 38 + 215 + 13));
    s.sidebar_open = 0.5f;
    EXPECT_EQ(mock_target_point(s, MockTarget::SidebarToggle, 0, 700), P(86 + 27, 50));
}

struct MockWindowView : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    MockWindowState state;

    void SetUp() override {
        testing::install_ui_environment(cx.app());
        state.workspace_name = "zephrin";
        state.tabs = {{"Fix the login flow", 3}, {"cargo test", 1}, {"main.rs", 0}};
        state.selected_tab = 1;
    }
    void show() {
        window = gui::TestWindow::open(cx,
                                       [this](gui::Window& w, gui::App& a) -> gui::AnyElement {
                                           return render_mock_window(state, w, a, 700, 560, 10);
                                       },
                                       {700, 560});
        window->run_until_parked();
    }
    bool has(std::string_view name) const { return window->element_bounds(name).has_value(); }
};

// The folded sidebar shows the top bar; any opening at all shows the tab list instead, and the
// pane's left edge moves with it.
TEST_F(MockWindowView, TopBarOrTabList) {
    show();
    EXPECT_TRUE(has("div#demo-top-bar"));
    EXPECT_FALSE(has("div#demo-tab-list"));
    EXPECT_EQ(window->element_bounds("div#mock-pane")->origin.x, 57);
    state.sidebar_open = 0.01f;
    show();
    EXPECT_FALSE(has("div#demo-top-bar"));
    EXPECT_TRUE(has("div#demo-tab-list"));
    EXPECT_FALSE(has("div#demo-new-tab"));
    EXPECT_NEAR(window->element_bounds("div#mock-pane")->origin.x, 57 + 1.72f, 0.01f);
    // Every icon names its asset (a tinted icon once lost its path), and button icons are 16 px.
    EXPECT_EQ(window->element_tree().find("svg  "), std::string::npos) << window->element_tree();
    auto toggle = window->element_bounds("icon icons/layout-left-fill.svg");
    ASSERT_TRUE(toggle);
    EXPECT_NEAR(toggle->size.width, 16, 0.01f);
}

// Without the tree the pane ends 8 px before the right edge; the close button shows only on the
// targeted tab.
TEST_F(MockWindowView, TreePanelAndCloseButton) {
    show();
    EXPECT_FALSE(has("div#mock-tree"));
    EXPECT_EQ(window->element_bounds("div#mock-pane")->right(), 700 - 8);
    EXPECT_FALSE(has("div#demo-close-tab#2"));
    state.target = MockTarget::TabClose;
    state.target_index = 2;
    state.tree_open = 1;
    state.tree_rows = {{".github", 0, true, false}, {"README.md", 0, false, false}};
    show();
    EXPECT_TRUE(has("div#demo-close-tab#2"));
    EXPECT_FALSE(has("div#demo-close-tab#1"));
    EXPECT_EQ(window->element_bounds("div#mock-tree")->size.width, 240);
    EXPECT_TRUE(has("div#demo-tree-row#1"));
}

// The tooltip shows for a rail mark only while no menu is open.
TEST_F(MockWindowView, TooltipOnlyWithoutAMenu) {
    state.target = MockTarget::RailMark;
    state.target_index = 1;
    show();
    EXPECT_TRUE(has("div#demo-rail-tooltip"));
    EXPECT_TRUE(has("text \"website\""));
    state.menu = MockMenu::Workspace;
    show();
    EXPECT_FALSE(has("div#demo-rail-tooltip"));
    EXPECT_TRUE(has("div#demo-workspace-menu"));
    EXPECT_TRUE(has("text \"Rename workspace\""));
}

// The pointer is drawn smaller while pressed, and only while some target is set.
TEST_F(MockWindowView, PressedPointerNeedsATarget) {
    state.pressed = true;
    state.cursor_x = 100;
    state.cursor_y = 100;
    show();
    EXPECT_EQ(window->element_bounds("div#demo-cursor")->size.width, 18);
    state.target = MockTarget::NewTabButton;
    show();
    EXPECT_NEAR(window->element_bounds("div#demo-cursor")->size.width, 15.3f, 0.01f);
}

}  // namespace
}  // namespace zephrin::onboarding
