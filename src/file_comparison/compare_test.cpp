#include "file_comparison/compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A comparison brings its editors' marks with it, made where it ran, so the editors only take
// them: one per changed line and one per changed word, on each side.
TEST(CompareTexts, TheResultBringsTheEditorsMarksOfItsSpans) {
    auto r = run("keep\nthe old word\nend\ngone\n", "keep\nthe new word\nend\n");
    ASSERT_TRUE(r.marks.made);
    EXPECT_EQ(r.marks.old_side.lines.size(), r.old_lines.size());
    EXPECT_EQ(r.marks.old_side.words.size(), r.old_emphasis.size());
    EXPECT_EQ(r.marks.new_side.lines.size(), r.new_lines.size());
    EXPECT_EQ(r.marks.new_side.words.size(), r.new_emphasis.size());
    ASSERT_EQ(r.marks.new_side.words.size(), 1u);
    EXPECT_EQ(r.marks.new_side.words[0].first, (components::ByteRange{9, 12}));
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

// The longest common subsequence of two line lists, by the textbook table.
size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

// Lines found on one side only are changes; the lines both sides share still line up, as many of
// them as can: the unchanged blocks hold equal lines in order, and as many as the longest common
// subsequence has. Mixtures of shared and one-sided lines, and sides with nothing in common.
TEST(CompareTexts, UnchangedBlocksAreAsLongAsTheLongestCommonRunOfLines) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        std::string old_text, new_text;
        const int shared = round % 4 == 0 ? 0 : 3;
        for (std::string* text : {&old_text, &new_text}) {
            const int lines = static_cast<int>(next() % 12);
            for (int i = 0; i < lines; ++i) {
                // Some lines come from a small shared pool, the others are this side's own.
                if (shared && next() % 2)
                    *text += "shared " + std::to_string(next() % shared) + "\n";
                else
                    *text += (text == &old_text ? "old " : "new ") + std::to_string(next()) + "\n";
            }
        }
        auto a = split_lines_keeping_ends(old_text);
        auto b = split_lines_keeping_ends(new_text);
        auto r = run(old_text, new_text);
        size_t equal = 0, prev_old = 0, prev_new = 0;
        for (const auto& block : r.blocks) {
            ASSERT_GE(block.old_index, prev_old) << old_text << "--\n" << new_text;
            ASSERT_GE(block.new_index, prev_new);
            for (size_t k = 0; k < block.len; ++k)
                ASSERT_EQ(a[block.old_index + k], b[block.new_index + k]);
            prev_old = block.old_index + block.len;
            prev_new = block.new_index + block.len;
            equal += block.len;
        }
        EXPECT_EQ(equal, lcs_length(a, b)) << old_text << "--\n" << new_text;
        size_t removed = 0, inserted = 0;
        for (const auto& s : r.old_lines)
            removed += s.end - s.start;
        for (const auto& s : r.new_lines)
            inserted += s.end - s.start;
        EXPECT_EQ(removed + equal, a.size());
        EXPECT_EQ(inserted + equal, b.size());
    }
}

TEST(CompareTexts, LinesEndAtLineFeedsCarriageReturnsAndBoth) {
    EXPECT_EQ(split_lines_keeping_ends("a\nb\r\nc\rd"),
              (std::vector<std::string_view>{"a\n", "b\r\n", "c\r", "d"}));
    EXPECT_TRUE(split_lines_keeping_ends("").empty());
}

}  // namespace
}  // namespace zephrin::file_comparison
