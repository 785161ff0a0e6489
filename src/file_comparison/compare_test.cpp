#include "file_comparison/compare.h"

#include <gtest/gtest.h>

namespace zephrin::file_comparison {
namespace {

using components::Rope;

ComparisonResult run(std::string_view a, std::string_view b) {
    return compare_texts(Rope(a), Rope(b));
}

TEST(CompareTexts, IdenticalTextsAreOneBlockFirstAndLast) {
    auto r = run("a\nb\n", "a\nb\n");
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0], (EqualBlock{0, 0, 2, true, true}));
    EXPECT_TRUE(r.old_lines.empty());
    EXPECT_TRUE(r.new_lines.empty());
    EXPECT_TRUE(r.old_emphasis.empty());
    EXPECT_TRUE(r.new_emphasis.empty());
}

TEST(CompareTexts, AnEmptyOldTextMakesEveryNewLineInserted) {
    auto r = run("", "x\ny\nz\n");
    EXPECT_TRUE(r.blocks.empty());
    EXPECT_EQ(r.new_lines, (std::vector<Span>{{0, 3}}));
    EXPECT_TRUE(r.new_emphasis.empty()) << "whole lines get no word marks";
    EXPECT_TRUE(r.old_lines.empty());
}

TEST(CompareTexts, ChangedWordsAreMarkedAndWholeLinesAreNot) {
    auto r = run("keep\nthe old word\nend\n", "keep\nthe new word\nend\n");
    EXPECT_EQ(r.old_lines, (std::vector<Span>{{1, 2}}));
    EXPECT_EQ(r.new_lines, (std::vector<Span>{{1, 2}}));
    // "old" starts 9 bytes into the old text ("keep\nthe ").
    EXPECT_EQ(r.old_emphasis, (std::vector<Span>{{9, 12}}));
    EXPECT_EQ(r.new_emphasis, (std::vector<Span>{{9, 12}}));
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_TRUE(r.blocks[0].first);
    EXPECT_FALSE(r.blocks[0].last);
    EXPECT_TRUE(r.blocks[1].last);
}

TEST(CompareTexts, ConsecutiveRemovedLinesMergeIntoOneRange) {
    auto r = run("1\n2\n3\n4\n5\n6\n7\n", "1\n2\n3\n7\n");
    EXPECT_EQ(r.old_lines, (std::vector<Span>{{3, 6}}));
    EXPECT_TRUE(r.old_emphasis.empty());
}

TEST(CompareTexts, ALineWhoseOnlyUnchangedPartIsBlankGetsNoWordMarks) {
    auto r = run("  a\n", "  b\n");
    EXPECT_EQ(r.old_lines, (std::vector<Span>{{0, 1}}));
    EXPECT_TRUE(r.old_emphasis.empty());
    EXPECT_TRUE(r.new_emphasis.empty());
}

TEST(CompareTexts, LinesEndAtLineFeedsCarriageReturnsAndBoth) {
    EXPECT_EQ(split_lines_keeping_ends("a\nb\r\nc\rd"),
              (std::vector<std::string_view>{"a\n", "b\r\n", "c\r", "d"}));
    EXPECT_TRUE(split_lines_keeping_ends("").empty());
}

}  // namespace
}  // namespace zephrin::file_comparison
