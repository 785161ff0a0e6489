/*
 * Pins the compiled-in command table to concrete row numbers and titles, then checks the lists
 * derived from it. The first test calls the rows' action factories directly; the other two feed a
 * Config to the list builders and compare what comes back. Expectations refer to rows by index, so
 * inserting, removing or reordering table rows means updating the numbers here as well.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/actions.h"
#include "common/alert_actions.h"
#include "settings/config.h"

namespace zephrin::commands {
namespace {

std::vector<std::string_view> titles(const std::vector<size_t>& rows) {
    std::vector<std::string_view> out;
    for (size_t r : rows)
        out.push_back(kCommandTable[r].title);
    return out;
}

// Matches the whole title exactly, so a title reworded in the table has to be reworded in the
// expectations too; otherwise an EXPECT_FALSE would hold merely because the old text is gone.
bool offers(const std::vector<size_t>& rows, std::string_view title) {
    auto t = titles(rows);
    return std::find(t.begin(), t.end(), title) != t.end();
}

TEST(CommandTable, RowsDispatchTheirActionOrOpenAChoiceList) {
    struct Case {
        size_t row;
        std::string_view action;  // empty for a choice list
    };
    const Case cases[] = {
        {0, "zephrin::OpenWorkspace"},
        {1, "alerts::ClearAll"},
        {2, "alerts::ToggleMenu"},
        {3, "alerts::ToggleEnabled"},
        {6, "zephrin::SearchProject"},
        {7, ""},
        {9, ""},
        {13, ""},
        {21, "zephrin::SwapSidebars"},
        {22, "zephrin::SwapSidebars"},
        {26, "zephrin::ResetAllZoom"},
        {28, "zephrin::CheckForUpdates"},
        {31, ""},
        {41, "zephrin::ToggleDotfiles"},
    };
    for (const auto& c : cases) {
        const auto& entry = kCommandTable[c.row];
        if (c.action.empty()) {
            EXPECT_EQ(entry.kind, CommandKind::ChoiceList) << c.row;
            EXPECT_EQ(entry.action, nullptr) << c.row;
        } else {
            // Has to stop the test on null, since the name check calls through the pointer.
            ASSERT_NE(entry.action, nullptr) << c.row;
            EXPECT_EQ(entry.action()->name(), c.action) << c.row;
        }
    }
    // The four split rows build the split toward their own side, a fresh value on every call.
    const Side sides[] = {Side::Left, Side::Right, Side::Up, Side::Down};
    for (size_t i = 0; i < 4; ++i) {
        // Row 36, for example, is i = 2 and has to build Side::Up. Both values are alive at the
        // comparison, so equal pointers could only mean a shared object.
        auto a = kCommandTable[34 + i].action();
        auto b = kCommandTable[34 + i].action();
        EXPECT_NE(a.get(), b.get());
        EXPECT_TRUE(a->equals(SplitPane{sides[i]})) << i;
    }
    // Only these choice lists are opened by rows; the working effect list is opened by none.
    std::set<ChoiceList> lists;
    for (const auto& e : kCommandTable)
        if (e.kind == CommandKind::ChoiceList)
            lists.insert(e.choice_list);
    EXPECT_EQ(lists,
              (std::set<ChoiceList>{ChoiceList::Simulator, ChoiceList::FileIconTheme,
                                    ChoiceList::AgentFinishedIndicator, ChoiceList::NewPane}));
}

TEST(CommandTable, PaletteOffersTheRowsThatFitTheSettings) {
    settings::Config c;
    c.file_tree_on_left = false;
    c.tab_bar_on_bottom = false;
    auto rows = palette_rows(c);
    EXPECT_EQ(rows.front(), 0u);
    EXPECT_TRUE(offers(rows, "Move file tree to left"));
    EXPECT_FALSE(offers(rows, "Move file tree to right"));
    EXPECT_TRUE(offers(rows, "Move tab bar to bottom"));
    EXPECT_FALSE(offers(rows, "Move tab bar to top"));
    // The simulator picker is offered (it says what the machine lacks); the macOS privacy page
    // does not exist here.
    EXPECT_TRUE(offers(rows, "Open iOS Simulator"));
    EXPECT_FALSE(offers(rows, "Manage file access"));

    c.file_tree_on_left = true;
    c.tab_bar_on_bottom = true;
    rows = palette_rows(c);
    EXPECT_EQ(rows.front(), 0u);
    EXPECT_FALSE(offers(rows, "Move file tree to left"));
    EXPECT_TRUE(offers(rows, "Move file tree to right"));
    EXPECT_TRUE(offers(rows, "Move tab bar to top"));
    EXPECT_FALSE(offers(rows, "Move tab bar to bottom"));
    // Row 0 leading and the rest in table order together mean ascending indices.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

TEST(CommandTable, SettingsPageGroupsSwitchesByCategory) {
    settings::Config c;
    auto groups = settings_page_groups(c);
    // Groups rank by their first row: Appearance starts at 10 and Agents at 14, so Appearance
    // comes first although its rows 19, 20 and 25 lie after those of Agents.
    std::vector<SettingsGroup> want = {
        {"Alerts", {2, 3}},
        {"Appearance", {10, 11, 12, 19, 20, 25}},
        {"Agents", {14, 15, 16, 17, 18}},
        {"Editor", {27}},
        {"Tabs", {31, 39, 40}},
        {"Files", {41}},
    };
    EXPECT_EQ(groups, want);
    // A settings category is not thereby a developer section: "Agents" groups switches above yet
    // lists nothing here.
    EXPECT_TRUE(developer_rows("Agents").empty());
    EXPECT_TRUE(developer_rows("Alerts & Updates").empty());
}

}  // namespace
}  // namespace zephrin::commands
