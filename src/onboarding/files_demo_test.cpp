#include "onboarding/files_demo.h"

#include <gtest/gtest.h>

namespace zephrin::onboarding::files_demo {
namespace {

std::vector<std::string> names(const std::vector<MockTreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.name);
    return out;
}

// Each loop: the tree starts opening at 1.9, "src" expands at 3.5, "main.rs" opens as the third
// tab at 5.1, the tree starts closing at 6.7 and the tab closes at 8.3.
TEST(FilesDemo, TimeTable) {
    const std::vector<std::string> collapsed = {".github", "assets", "src", "Cargo.toml",
                                                "README.md"};
    const std::vector<std::string> expanded = {".github",   "assets",     "src",      "main.rs",
                                               "server.rs", "Cargo.toml", "README.md"};
    struct Case {
        double m;
        std::vector<std::string> rows;
        size_t tabs;
        size_t selected_tab;
        std::optional<size_t> selection;
        float tree_open;
    };
    const Case cases[] = {
        {0.5, collapsed, 2, 0, std::nullopt, 0},
        {1.89, collapsed, 2, 0, std::nullopt, 0},
        {2.3, collapsed, 2, 0, std::nullopt, 1},
        {3.6, expanded, 2, 0, 2, 1},
        {5.2, expanded, 3, 2, 3, 1},
        {8.31, expanded, 2, 1, 3, 0},
        {9.79, expanded, 2, 1, 3, 0},
    };
    for (const auto& c : cases) {
        MockWindowState w = files_demo_frame(c.m, 700, 560);
        EXPECT_EQ(names(w.tree_rows), c.rows) << c.m;
        EXPECT_EQ(w.tabs.size(), c.tabs) << c.m;
        EXPECT_EQ(w.selected_tab, c.selected_tab) << c.m;
        EXPECT_EQ(w.tree_selection, c.selection) << c.m;
        EXPECT_NEAR(w.tree_open, c.tree_open, 1e-4) << c.m;
    }
    MockWindowState opened = files_demo_frame(5.2, 700, 560);
    EXPECT_EQ(opened.tabs[2].title, "main.rs");
    EXPECT_EQ(opened.tabs[2].kind, 0);
    EXPECT_TRUE(opened.tree_rows[2].expanded);
    EXPECT_EQ(opened.tree_rows[3].depth, 1u);
}

// Closing, the panel shows 1 − p of its width with p the ease-out quint of 4 × the time since.
TEST(FilesDemo, TreeClosesWithEaseOut) {
    MockWindowState w = files_demo_frame(6.8, 700, 560);
    EXPECT_NEAR(w.tree_open, std::pow(0.6f, 5.0f), 1e-4);
}

// The pointer aims at "src" through the open tree, then at the new tab's close button.
TEST(FilesDemo, PointerTargets) {
    MockWindowState src = files_demo_frame(2.4 + 0.7, 700, 560);
    EXPECT_EQ(src.target, MockTarget::TreeRow);
    EXPECT_EQ(src.target_index, 2u);
    EXPECT_NEAR(src.cursor_x, 700 - 240 + 58, 0.01);
    EXPECT_NEAR(src.cursor_y, 38 + 33 + 22 * 2.5f, 0.01);
    MockWindowState close = files_demo_frame(7.2 + 1.0, 700, 560);
    EXPECT_EQ(close.target, MockTarget::TabClose);
    EXPECT_TRUE(close.pressed);
    EXPECT_NEAR(close.cursor_x, 220 + 260, 0.01);
    MockWindowState home = files_demo_frame(9.7999, 700, 560);
    EXPECT_NEAR(home.cursor_x, 315, 0.05);
    EXPECT_NEAR(home.cursor_y, 336, 0.05);
}

}  // namespace
}  // namespace zephrin::onboarding::files_demo
