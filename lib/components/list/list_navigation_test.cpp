/*
 * Checks the selection moves and the first-row lookup against known results. Everything a move
 * depends on is passed in as row counts and a starting path, so the tests need no list or window,
 * and no case relies on the one before it.
 */
#include "components/list/list_navigation.h"

#include <gtest/gtest.h>

namespace zephrin::components::list {
namespace {

using Counts = std::vector<size_t>;
using Path = std::optional<IndexPath>;

// Down steps through every row of every section and wraps from the last row to the first.
TEST(ListNavigation, DownStepsOverRowsAndWraps) {
    // Paths read section, row, column. The counts hold one number per section, so {2, 3} is two
    // sections with five rows in all, and {0} is one section without rows, unlike {}, which has no
    // section.
    struct Case {
        const char* why;
        Counts counts;
        Path from;
        Path to;
    };
    const Case cases[] = {
        {"from nothing: the first row", {2, 3}, std::nullopt, IndexPath{0, 0, 0}},
        {"within a section", {2, 3}, IndexPath{0, 0, 0}, IndexPath{0, 1, 0}},
        {"into the next section", {2, 3}, IndexPath{0, 1, 0}, IndexPath{1, 0, 0}},
        {"from the last row: wraps", {2, 3}, IndexPath{1, 2, 0}, IndexPath{0, 0, 0}},
        {"empty sections are stepped over", {1, 0, 1}, IndexPath{0, 0, 0}, IndexPath{2, 0, 0}},
        {"from nothing over an empty first section", {0, 2}, std::nullopt, IndexPath{1, 0, 0}},
        {"the column is carried", {2, 3}, IndexPath{0, 0, 4}, IndexPath{0, 1, 4}},
        {"a list without rows has nothing to select", {0}, std::nullopt, std::nullopt},
        {"no sections at all", {}, IndexPath{0, 0, 0}, std::nullopt},
    };
    // EXPECT_EQ does not stop the test, so the cases after a failing one still run; the streamed
    // text tells which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(select_down(c.from, c.counts), c.to) << c.why;
}

// Up steps back through the rows and wraps from the first row to the last.
TEST(ListNavigation, UpStepsBackAndWraps) {
    struct Case {
        const char* why;
        Counts counts;
        Path from;
        Path to;
    };
    const Case cases[] = {
        {"from nothing: the last row", {2, 3}, std::nullopt, IndexPath{1, 2, 0}},
        {"into the previous section's last row", {2, 3}, IndexPath{1, 0, 0}, IndexPath{0, 1, 0}},
        {"from the first row: wraps", {2, 3}, IndexPath{0, 0, 0}, IndexPath{1, 2, 0}},
        {"empty sections are stepped over", {1, 0, 1}, IndexPath{2, 0, 0}, IndexPath{0, 0, 0}},
        {"from nothing over an empty last section", {2, 0}, std::nullopt, IndexPath{0, 1, 0}},
        {"the column is carried", {2, 3}, IndexPath{1, 1, 7}, IndexPath{1, 0, 7}},
        {"a list without rows has nothing to select", {0, 0}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select_up(c.from, c.counts), c.to) << c.why;
}

// A selection the rows shrank under moves to an existing row, never stays on a missing one.
TEST(ListNavigation, MoveFromAStaleSelectionLandsOnAnExistingRow) {
    // Both paths are plain values, not optionals, because each case starts from a selection and
    // has a row to land on.
    struct Case {
        const char* why;
        bool down;
        Counts counts;
        IndexPath from;
        IndexPath to;
    };
    // The direction decides where a missing row leads. With {3} and row 7, up finds row 2 as the
    // nearest one before it, while down finds no row after it and wraps to row 0.
    const Case cases[] = {
        {"down past the end of the only section wraps", true, {3}, {0, 7, 0}, {0, 0, 0}},
        {"up past the end of a section goes to its last row", false, {3}, {0, 7, 0}, {0, 2, 0}},
        {"down past a section's end goes to the next section", true, {1, 2}, {0, 5, 0}, {1, 0, 0}},
        {"down from a section that is gone wraps", true, {2}, {4, 0, 0}, {0, 0, 0}},
        {"up from a section that is gone goes to the last row",
         false,
         {2, 1},
         {4, 3, 0},
         {1, 0, 0}},
        {"up from a row of an emptied section", false, {2, 0}, {1, 3, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Path to = c.down ? select_down(c.from, c.counts) : select_up(c.from, c.counts);
        EXPECT_EQ(to, c.to) << c.why;
    }
}

// The selection after a query: row 0 of the first section with rows, or none.
TEST(ListNavigation, FirstExistingRow) {
    // The parentheses keep the commas inside the braces from being read as extra macro arguments.
    EXPECT_EQ(first_existing_row({0, 0, 4}), (IndexPath{2, 0, 0}));
    EXPECT_EQ(first_existing_row({3}), (IndexPath{0, 0, 0}));
    EXPECT_EQ(first_existing_row({0, 0}), std::nullopt);
    EXPECT_EQ(first_existing_row({}), std::nullopt);
}

}  // namespace
}  // namespace zephrin::components::list
