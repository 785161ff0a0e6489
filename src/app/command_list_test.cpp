/*
 * Tests how the palette's command rows are filtered and grouped, and how its choice lists read and
 * write settings. Rows travel as indices into commands::kCommandTable; the helpers turn titles
 * into indices and back, so the expectations can name titles instead of row numbers. No window is
 * needed: the functions under test work on plain rows, a query or a settings::Config.
 */
#include "app/command_list.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "settings/config.h"

namespace zephrin::app {
namespace {

size_t row_titled(std::string_view title) {
    for (size_t i = 0; i < commands::kCommandCount; ++i)
        if (commands::kCommandTable[i].title == title)
            return i;
    // ADD_FAILURE marks the test failed but does not leave the function, so row 0 is returned just
    // to let the test run on; later mismatches may follow from it.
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
             {"  SPLIT ",
              {"Split left", "Split right", "Split up", "Split down", "Auto layout panes"}},
             {"wallpaper", {"Transparent background"}},
             {"tab bar",
              {"Color tabs by workspace", "Move tab bar to bottom", "Move tab bar to top"}},
             {"no such command", {}},
         }) {
        // The action is looked up again by title, which relies on titles being unique: of two rows
        // with the same title, the first would decide for both.
        std::vector<std::string_view> kept;
        // Choice rows are not what these cases are about.
        for (std::string_view t : titles(filter_commands(every_row(), c.query)))
            if (commands::kCommandTable[row_titled(t)].action)
                kept.push_back(t);
        EXPECT_EQ(kept, c.kept) << c.query;
    }
    // White space alone keeps every row, in the order given.
    std::vector<size_t> some{3, 1, 2};
    // The rows are out of table order on purpose: a filter that sorted them, or rebuilt them from
    // the table, would give 1, 2, 3 and fail.
    EXPECT_EQ(filter_commands(some, " \t "), some);
}

// Sections follow runs, not distinct categories, so Workspaces appears twice here. `first` is a
// position in the list passed in, not a table index: the two alert rows give first 1 and len 2,
// and the last row starts at 3.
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

// Each list's entries set its setting and read back as the current value; a value of no entry
// leaves the settings alone.
TEST(PaletteChoices, EachEntrySetsItsSettingAndReadsBack) {
    using L = commands::ChoiceList;
    struct Case {
        L list;
        std::vector<std::string_view> labels;
    };
    const Case cases[] = {
        {L::FileIconTheme, {"Material Icon Theme", "vscode-icons", "Default"}},
        {L::WorkingEffect, {"Grid", "Comet", "Off"}},
        {L::AgentFinishedIndicator, {"Dot", "Outline"}},
        {L::NewPane, {"Chat", "Terminal", "Browser", "File"}},
        {L::Simulator, {}},
    };
    // Simulator expects no entries, so its inner loop is skipped and the checks left are the empty
    // labels and the ignored value 9.
    for (const Case& c : cases) {
        std::vector<std::string_view> labels;
        for (const PaletteChoice& e : palette_choices(c.list)) {
            labels.push_back(e.label);
            // A fresh Config for each entry, so that a value read back cannot be left over from
            // the entry before.
            settings::Config config;
            apply_choice(c.list, e.value, config);
            EXPECT_EQ(chosen_value(c.list, config), e.value) << e.label;
        }
        EXPECT_EQ(labels, c.labels);
        settings::Config config;
        apply_choice(c.list, 9, config);
        EXPECT_TRUE(settings::settings_equal(config, settings::Config{}));
    }
    settings::Config config;
    apply_choice(L::WorkingEffect, 2, config);
    // Value 2 empties the optional instead of storing an effect, so chosen_value has to map an
    // empty one back to 2.
    EXPECT_EQ(config.working_effect, std::nullopt);
    apply_choice(L::NewPane, 1, config);
    EXPECT_EQ(config.new_pane, settings::NewPaneKind::Terminal);
    // The defaults: Material, Grid, Dot and Chat.
    settings::Config defaults;
    EXPECT_EQ(chosen_value(L::FileIconTheme, defaults), 0);
    EXPECT_EQ(chosen_value(L::WorkingEffect, defaults), 0);
    // Chat is the first label yet its value is 3: an entry's value is not its position in the
    // list.
    EXPECT_EQ(chosen_value(L::NewPane, defaults), 3);
}

TEST(PaletteChoices, TheQueryNarrowsTheLabels) {
    using L = commands::ChoiceList;
    // The results are positions in the list, not entry values. "  TER " is trimmed and lower-cased
    // to "ter", found in Terminal alone (1), while "r" is in both Terminal and Browser (1 and 2).
    EXPECT_EQ(filter_choices(L::NewPane, ""), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(filter_choices(L::NewPane, "  TER "), (std::vector<size_t>{1}));
    EXPECT_EQ(filter_choices(L::NewPane, "r"), (std::vector<size_t>{1, 2}));
    EXPECT_TRUE(filter_choices(L::AgentFinishedIndicator, "zz").empty());
}

}  // namespace
}  // namespace zephrin::app
