#include "app/command_list.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"

namespace zephrin::app {
namespace {

size_t row_titled(std::string_view title) {
    for (size_t i = 0; i < commands::kCommandCount; ++i)
        if (commands::kCommandTable[i].title == title)
            return i;
    ADD_FAILURE() << "no row " << title;
    return 0;
}

std::vector<std::string_view> titles(const std::vector<size_t>& rows) {
    std::vector<std::string_view> out;
    for (size_t r : rows)
        out.push_back(commands::kCommandTable[r].title);
    return out;
}

std::vector<size_t> every_row() {
    std::vector<size_t> rows;
    for (size_t i = 0; i < commands::kCommandCount; ++i)
        rows.push_back(i);
    return rows;
}

// A command stays when its title contains the trimmed, lower-cased query, or failing that its
// keywords do.
TEST(CommandFilter, TitlesThenKeywordsContainTheQuery) {
    struct Case {
        const char* query;
        std::vector<std::string_view> kept;
    };
    for (const Case& c : std::vector<Case>{
             {"zoom", {"Zoom panes independently", "Reset to default zoom"}},
             {"  SPLIT ", {"Split left", "Split right", "Split up", "Split down", "Auto layout panes"}},
             {"wallpaper", {"Transparent background"}},
             {"tab bar", {"Color tabs by workspace", "Move tab bar to bottom", "Move tab bar to top"}},
             {"no such command", {}},
         }) {
        std::vector<std::string_view> kept;
        // Choice rows are not what these cases are about.
        for (std::string_view t : titles(filter_commands(every_row(), c.query)))
            if (commands::kCommandTable[row_titled(t)].action)
                kept.push_back(t);
        EXPECT_EQ(kept, c.kept) << c.query;
    }
    // White space alone keeps every row, in the order given.
    std::vector<size_t> some{3, 1, 2};
    EXPECT_EQ(filter_commands(some, " \t "), some);
}

TEST(CommandFilter, OneSectionPerRunOfACategory) {
    size_t open_workspace = row_titled("Open workspace");
    size_t clear = row_titled("Clear all alerts");
    size_t enable = row_titled("Enable alerts");
    size_t new_workspace = row_titled("New workspace");
    auto sections = command_sections({open_workspace, clear, enable, new_workspace});
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "Workspaces");
    EXPECT_EQ(sections[1].title, "Alerts");
    EXPECT_EQ(sections[1].first, 1u);
    EXPECT_EQ(sections[1].len, 2u);
    EXPECT_EQ(sections[2].title, "Workspaces");
    EXPECT_EQ(sections[2].first, 3u);
    EXPECT_TRUE(command_sections({}).empty());
}

}  // namespace
}  // namespace zephrin::app
