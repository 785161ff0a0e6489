#include "onboarding/workspace_demo.h"

#include <gtest/gtest.h>

namespace zephrin::onboarding::workspace_demo {
namespace {

std::vector<std::string> titles(const MockWindowState& w) {
    std::vector<std::string> out;
    for (const auto& t : w.tabs)
        out.push_back(t.title);
    return out;
}

// Each loop: the new-tab menu opens at 1.9, the browser tab at 3.5, workspace 1 shows at 5.1
// and workspace 0 again at 6.7, the tab closes at 8.3, the workspace menu opens at 9.9,
// renaming starts and the sidebar opens at 11.5, the name is committed at 12.9 and the sidebar
// folds at 14.7.
TEST(WorkspaceDemo, TimeTable) {
    struct Case {
        double m;
        MockMenu menu;
        size_t workspace;
        std::vector<std::string> tabs;
        size_t selected_tab;
        std::string name;
    };
    const std::vector<std::string> home = {"Fix the login flow", "cargo test"};
    const std::vector<std::string> with_browser = {"Fix the login flow", "cargo test",
                                                   "Example Domain"};
    const Case cases[] = {
        {0.5, MockMenu::None, 0, home, 1, "zephrin"},
        {1.89, MockMenu::None, 0, home, 1, "zephrin"},
        {1.91, MockMenu::NewTab, 0, home, 1, "zephrin"},
        {3.51, MockMenu::None, 0, with_browser, 2, "zephrin"},
        {5.11, MockMenu::None, 1, {"Landing page copy", "npm run dev"}, 0, "website"},
        {6.71, MockMenu::None, 0, with_browser, 2, "zephrin"},
        {8.31, MockMenu::None, 0, home, 1, "zephrin"},
        {9.91, MockMenu::Workspace, 0, home, 1, "zephrin"},
        {11.51, MockMenu::None, 0, home, 1, "zephrin"},
        {12.91, MockMenu::None, 0, home, 1, "dashboard"},
        {16.19, MockMenu::None, 0, home, 1, "dashboard"},
    };
    for (const auto& c : cases) {
        MockWindowState w = workspace_demo_frame(c.m, 700, 560).window;
        EXPECT_EQ(w.menu, c.menu) << c.m;
        EXPECT_EQ(w.selected_workspace, c.workspace) << c.m;
        EXPECT_EQ(titles(w), c.tabs) << c.m;
        EXPECT_EQ(w.selected_tab, c.selected_tab) << c.m;
        EXPECT_EQ(w.workspace_name, c.name) << c.m;
    }
}

// The pointer reaches the new-tab button at 1.45 and highlights it, is drawn pressed from 1.75,
// and the menu opens at 1.9.
TEST(WorkspaceDemo, PointerStepHoverPressLand) {
    MockWindowState travel = workspace_demo_frame(1.2, 700, 560).window;
    EXPECT_EQ(travel.target, MockTarget::Nothing);
    MockWindowState hover = workspace_demo_frame(1.46, 700, 560).window;
    EXPECT_EQ(hover.target, MockTarget::NewTabButton);
    EXPECT_FALSE(hover.pressed);
    EXPECT_NEAR(hover.cursor_x, 656, 0.01);
    EXPECT_NEAR(hover.cursor_y, 16, 0.01);
    MockWindowState pressed = workspace_demo_frame(1.76, 700, 560).window;
    EXPECT_TRUE(pressed.pressed);
    MockWindowState waiting = workspace_demo_frame(2.2, 700, 560).window;
    EXPECT_EQ(waiting.target, MockTarget::Nothing);
    EXPECT_NEAR(waiting.cursor_x, 656, 0.01);
    MockWindowState start = workspace_demo_frame(0, 700, 560).window;
    EXPECT_FLOAT_EQ(start.cursor_x, 385);
    EXPECT_FLOAT_EQ(start.cursor_y, 336);
}

// The name editor shows the whole name selected until the first letter, then one letter of
// "dashboard" every 70 ms, never more; the sidebar eases open over 250 ms.
TEST(WorkspaceDemo, RenamingTypesDashboard) {
    struct Case {
        double m;
        NameEditMode mode;
        std::string text;
    };
    const Case cases[] = {
        {11.4, NameEditMode::NotEditing, ""},       {11.6, NameEditMode::Selected, "zephrin"},
        {11.95, NameEditMode::Selected, "zephrin"}, {12.0, NameEditMode::Typing, "d"},
        {12.2, NameEditMode::Typing, "dash"},       {12.6, NameEditMode::Typing, "dashboard"},
        {12.95, NameEditMode::NotEditing, ""},
    };
    for (const auto& c : cases) {
        MockWindowState w = workspace_demo_frame(c.m, 700, 560).window;
        EXPECT_EQ(w.name_edit_mode, c.mode) << c.m;
        EXPECT_EQ(w.name_editor_text, c.text) << c.m;
    }
    EXPECT_EQ(workspace_demo_frame(11.4, 700, 560).window.sidebar_open, 0);
    EXPECT_NEAR(workspace_demo_frame(11.5 + 0.125, 700, 560).window.sidebar_open, 1 - 0.03125,
                1e-4);
    EXPECT_EQ(workspace_demo_frame(12, 700, 560).window.sidebar_open, 1);
    EXPECT_EQ(workspace_demo_frame(16.19, 700, 560).window.sidebar_open, 0);
}

TEST(WorkspaceDemo, LoopEndsAtRest) {
    MockWindowState w = workspace_demo_frame(16.1999, 700, 560).window;
    EXPECT_NEAR(w.cursor_x, 385, 0.05);
    EXPECT_NEAR(w.cursor_y, 336, 0.05);
    EXPECT_EQ(w.target, MockTarget::Nothing);
}

}  // namespace
}  // namespace zephrin::onboarding::workspace_demo
