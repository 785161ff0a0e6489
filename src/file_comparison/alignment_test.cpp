/*
 * Checks folding and padding on hand-made blocks, without comparing any text. A block lists its
 * old index, new index and length, then whether it is the first and the last run. Row counts come
 * from small functions, one of which makes a line wrap.
 */
#include "file_comparison/alignment.h"

#include <gtest/gtest.h>

namespace zephrin::file_comparison {
namespace {

// One display row per line.
size_t plain(size_t a, size_t b) {
    // An empty or reversed range has no rows; the bare unsigned subtraction would wrap round.
    return b > a ? b - a : 0;
}

TEST(CollapsedRegions, UnchangedRunsFoldKeepingContextRoundEachChange) {
    struct Case {
        const char* name;
        EqualBlock block;
        uint32_t context;
        std::vector<CollapsedPair> want;
    };
    // Several cases sit in pairs on either side of the limit of four: with 3 lines of context at
    // both ends, ten lines hide 10 - 6 = 4 and fold, nine hide 3 and stay.
    const Case cases[] = {
        {"ten lines between changes fold lines 3 to 6",
         {20, 30, 10, false, false},
         3,
         {{{23, 27}, {33, 37}}}},
        {"nine lines would hide only three", {20, 30, 9, false, false}, 3, {}},
        {"at the top, seven lines fold up to three before the end",
         {0, 0, 7, true, false},
         3,
         {{{0, 4}, {0, 4}}}},
        {"at the top, six lines stay", {0, 0, 6, true, false}, 3, {}},
        {"at the end, from the fourth line to the last",
         {5, 6, 7, false, true},
         3,
         {{{8, 12}, {9, 13}}}},
        {"no change at all folds the whole file", {0, 0, 4, true, true}, 3, {{{0, 4}, {0, 4}}}},
        {"three unchanged lines alone stay", {0, 0, 3, true, true}, 3, {}},
        {"no context folds every run of four", {2, 2, 4, false, false}, 0, {{{2, 6}, {2, 6}}}},
        {"a run shorter than its context", {2, 2, 2, false, false}, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collapsed_regions({c.block}, c.context), c.want) << c.name;
}

TEST(FillerRows, TheShorterSideOfAChangeGetsBlankRowsBeforeTheNextUnchangedLine) {
    // Lines 0-1 equal, then 5 old lines against 2 new ones, then 3 equal lines.
    const std::vector<EqualBlock> blocks{{0, 0, 2, true, false}, {7, 4, 3, false, true}};
    Fillers f = filler_rows(blocks, plain, 10, plain, 7);
    EXPECT_EQ(f.right, (FillerRows{{4, 3}}));
    EXPECT_TRUE(f.left.empty());
}

TEST(FillerRows, TextsEndingDifferentlyArePaddedAtTheEnd) {
    // One equal line, then two more old lines and five more new ones.
    Fillers f = filler_rows({{0, 0, 1, true, false}}, plain, 3, plain, 6);
    EXPECT_EQ(f.left, (FillerRows{{3, 3}}));
    EXPECT_TRUE(f.right.empty());
}

TEST(FillerRows, AnUnchangedLineWrappedOnOneSideOnlyIsPaddedOnTheOther) {
    // Line 1 of the old text wraps onto three rows; its twin on the right takes one.
    auto wrapped = [](size_t a, size_t b) {
        size_t rows = 0;
        for (size_t i = a; i < b; ++i)
            rows += i == 1 ? 3 : 1;
        return rows;
    };
    Fillers f = filler_rows({{0, 0, 3, true, true}}, wrapped, 3, plain, 3);
    EXPECT_EQ(f.right, (FillerRows{{2, 2}}));
    EXPECT_TRUE(f.left.empty());
}

TEST(FillerRows, EqualTextsNeedNone) {
    Fillers f = filler_rows({{0, 0, 5, true, true}}, plain, 5, plain, 5);
    EXPECT_EQ(f, Fillers{});
}

}  // namespace
}  // namespace zephrin::file_comparison
