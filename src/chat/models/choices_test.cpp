/*
 * Checks how chooser rows are matched and grouped. Rows are built by hand, multi_section decides
 * whether they need headings, match_choices sorts the rows that pass a query into groups, and
 * selected_row finds the highlight in those groups. Groups hold indices into the original row
 * vector, not copies, so the same vector has to go with them to selected_row. The last test
 * follows a delegate from its first full match to a narrower query.
 */
#include "chat/models/choices.h"

#include <gtest/gtest.h>

namespace zephrin::chat::picker {
namespace {

Choice row(std::string label, std::optional<std::string> section = std::nullopt) {
    Choice c;
    c.label = std::move(label);
    c.section = std::move(section);
    c.value = c.label;
    return c;
}

std::vector<std::vector<size_t>> indices(const std::vector<MatchGroup>& groups) {
    std::vector<std::vector<size_t>> out;
    for (const auto& g : groups)
        out.push_back(g.indices);
    return out;
}

TEST(Choices, GroupingFollowsTheFirstRowsSection) {
    struct Case {
        const char* why;
        std::vector<Choice> rows;
        bool grouped;
    };
    // The answer depends on row order: no section followed by "Recent" is grouped, while "Recent"
    // followed by rows without a section is not.
    const Case cases[] = {
        {"no rows", {}, false},
        {"all without section", {row("a"), row("b")}, false},
        {"all in one section", {row("a", "Recent"), row("b", "Recent")}, false},
        {"a first row without section, then Recent", {row("a"), row("b", "Recent")}, true},
        {"Recent first, then rows without section",
         {row("a", "Recent"), row("b"), row("c")},
         false},
        {"two sections", {row("a", "Recent"), row("b", "openai")}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(multi_section(c.rows), c.grouped) << c.why;
}

TEST(Choices, EveryWordMustOccurInLabelOrSectionWhateverTheCaseOrOrder) {
    const std::vector<Choice> rows{row("gpt-5-codex", "openai"), row("gpt-4o mini", "openai"),
                                   row("Sonnet", "Recent"), row("Opus", "Recent")};
    struct Case {
        const char* query;
        std::vector<std::vector<size_t>> groups;
    };
    // The non-breaking space counts as white space, so the second query holds no words and matches
    // all rows like the empty one. "recent" occurs in no label and matches by section alone. "gpt
    // sonnet" gives no groups at all, as no single row has both words.
    const Case cases[] = {
        {"", {{0, 1}, {2, 3}}}, {"  \u00a0 ", {{0, 1}, {2, 3}}},
        {"GPT 5", {{0}}},       {"mini 4o", {{1}}},
        {"4o mini", {{1}}},     {"recent", {{2, 3}}},
        {"son", {{2}}},         {"gpt sonnet", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indices(match_choices(rows, c.query, true)), c.groups) << c.query;
}

TEST(Choices, UngroupedMatchesFormOneUntitledGroup) {
    const std::vector<Choice> rows{row("a", "Recent"), row("b"), row("c")};
    // The first row has a section and the others have none, so multi_section is false and all
    // three land in one group without a title.
    auto groups = match_choices(rows, "", multi_section(rows));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].section, std::nullopt);
    EXPECT_EQ(groups[0].indices, (std::vector<size_t>{0, 1, 2}));
}

TEST(Choices, GroupsAppearInOrderOfTheirFirstMatch) {
    // Row 3 joins the "B" group that row 1 opened, although row 2 lies between them.
    const std::vector<Choice> rows{row("x"), row("a", "B"), row("b"), row("c", "B")};
    auto groups = match_choices(rows, "", true);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].section, std::nullopt);
    EXPECT_EQ(groups[0].indices, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(groups[1].section, "B");
    EXPECT_EQ(groups[1].indices, (std::vector<size_t>{1, 3}));
}

TEST(Choices, TheHighlightGoesToTheFirstSelectedMatchElseTheFirstRow) {
    std::vector<Choice> rows{row("a", "A"), row("b", "B"), row("c", "B")};
    rows[2].selected = true;
    auto groups = match_choices(rows, "", true);
    // Row 2 is the second entry of the second group, hence 1, 1. The path counts places within the
    // groups, not rows of the vector.
    EXPECT_EQ(selected_row(groups, rows), (components::list::IndexPath{1, 1, 0}));
    rows[2].selected = false;
    EXPECT_EQ(selected_row(groups, rows), (components::list::IndexPath{0, 0, 0}));
    EXPECT_EQ(selected_row({}, rows), std::nullopt);
}

TEST(Choices, ANewDelegateKeepsNothingButStartsWithEveryRowMatched) {
    ChoicesDelegate d =
        make_choices({row("Sonnet"), row("Opus")}, EmptyState{"Connecting\u2026", false, true});
    ASSERT_EQ(d.sections.size(), 1u);
    EXPECT_EQ(d.sections[0].matches.size(), 2u);
    ASSERT_TRUE(d.empty_message);
    EXPECT_EQ(d.empty_message->text, "Connecting\u2026");
    EXPECT_FALSE(d.empty_message->offer_refresh) << "busy: the list may still fill";
    // The delegate is changed in place: its single section shrinks from two matches to index 0.
    ChatChoices::update_matches(d, "son");
    ASSERT_EQ(d.sections.size(), 1u);
    EXPECT_EQ(d.sections[0].matches, std::vector<size_t>{0});
    ChoicesDelegate stopped = make_choices({}, EmptyState{"Harness failed", true, false});
    EXPECT_TRUE(stopped.empty_message->offer_refresh);
    EXPECT_TRUE(stopped.sections.empty());
}

}  // namespace
}  // namespace zephrin::chat::picker
