#include "components/input/reload.h"

#include <gtest/gtest.h>

#include "components/input/diff.h"

namespace zephrin::components {
namespace {

Rope apply(const EditList& list) { return list.steps.empty() ? list.base : list.steps.back().text_after; }

// Every reload is exact: the last step's text is the new text.
TEST(ReloadDiff, StepsProduceTheNewText) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\nc\n", "a\nB\nc\n"},
        {"one\ntwo\nthree\n", "zero\none\nthree\nfour\n"},
        {"héllo wörld", "hello world!"},
        {"", "new"},
        {"old", ""},
        {"same", "same"},
    };
    for (const auto& [a, b] : cases) {
        auto list = reload_diff_edits(Rope(a), Rope(b), false);
        EXPECT_EQ(apply(list).to_string(), b) << a << " -> " << b;
    }
}

// Identical contents give no steps.
TEST(ReloadDiff, IdenticalTextsGiveNoSteps) {
    EXPECT_TRUE(reload_diff_edits(Rope("abc"), Rope("abc"), false).steps.empty());
}

// One changed character in the middle of a 100 KB line is one edit of that character; the first
// and last characters changed give one edit over the whole line (too long for a character diff).
TEST(ReloadDiff, LongLines) {
    std::string line(100000, 'x');
    std::string one = line;
    one[50000] = 'y';
    auto a = reload_diff_edits(Rope(line), Rope(one), false);
    ASSERT_EQ(a.steps.size(), 1u);
    EXPECT_EQ(a.steps[0].old_range, (ByteRange{50000, 50001}));
    std::string ends = line;
    ends.front() = 'y';
    ends.back() = 'y';
    auto b = reload_diff_edits(Rope(line), Rope(ends), false);
    ASSERT_EQ(b.steps.size(), 1u);
    EXPECT_EQ(b.steps[0].old_range, (ByteRange{0, 100000}));
}

// Steps run from the last change in the text to the first.
TEST(ReloadDiff, StepsRunBackwards) {
    auto list = reload_diff_edits(Rope("a\nb\nc\nd\n"), Rope("A\nb\nc\nD\n"), false);
    ASSERT_EQ(list.steps.size(), 2u);
    EXPECT_GT(list.steps[0].old_range.start, list.steps[1].old_range.start);
}

// How offsets move across a step replacing s..e by n bytes.
TEST(ReloadDiff, OffsetRule) {
    struct Case {
        size_t x;
        ByteRange r;
        size_t n, len;
        size_t expected;
    };
    const Case cases[] = {
        {2, {5, 8}, 1, 20, 2},     // before: unchanged
        {10, {5, 8}, 1, 20, 8},    // after: shifted
        {20, {20, 20}, 4, 20, 20}, // insertion at the very end with x there: stays before it
        {5, {5, 5}, 4, 20, 9},     // insertion elsewhere at x: after it
        {7, {5, 8}, 10, 20, 15},   // nearer the end: to the end of the replacement
        {6, {5, 8}, 10, 20, 5},    // nearer the start (or a tie): to the start
    };
    for (const auto& c : cases)
        EXPECT_EQ(adjust_offset(c.x, c.r, c.n, c.len), c.expected) << c.x;
}

// A diff past its deadline is coarser but still exact.
TEST(ReloadDiff, PassedDeadlineGivesOneExactBlock) {
    std::vector<std::string_view> a = {"1", "2", "3", "4"}, b = {"1", "x", "3", "y"};
    auto fine = diff_tokens(a, b, DiffClock::now() + std::chrono::seconds(5));
    EXPECT_EQ(fine.size(), 2u);
    auto coarse = diff_tokens(a, b, DiffClock::now() - std::chrono::seconds(1));
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_EQ(coarse[0], (DiffBlock{1, 4, 1, 4}));
}

}  // namespace
}  // namespace zephrin::components
