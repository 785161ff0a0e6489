#include "components/input/reload.h"

#include <gtest/gtest.h>

#include <random>

#include "components/input/diff.h"

namespace zephrin::components {
namespace {

Rope apply(const EditList& list) {
    return list.steps.empty() ? list.base : list.steps.back().text_after;
}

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

// A change is found wherever the two texts' pieces end: here the old text's piece that holds the
// change runs on past the end of the new text's piece that holds it.
TEST(ReloadDiff, AChangeIsFoundWhereverTheTextsArePieced) {
    const std::string base(4000, 'x');
    Rope old_text(base);
    // The same text built another way is cut into pieces at other places.
    Rope new_text(std::string(300, 'y') + base);
    new_text.remove(0, 300);
    new_text.replace(550, 551, "z");
    auto end_of_piece = [](const Rope& r, size_t at) {
        auto [piece, start] = r.chunk_at(at);
        return start + piece.size();
    };
    ASSERT_GT(end_of_piece(old_text, 550), end_of_piece(new_text, 550)) << "the pieces this needs";
    auto list = reload_diff_edits(old_text, new_text, false);
    EXPECT_EQ(apply(list).to_string(), new_text.to_string());
    ASSERT_EQ(list.steps.size(), 1u);
    EXPECT_EQ(list.steps[0].old_range, (ByteRange{550, 551}));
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
        {2, {5, 8}, 1, 20, 2},      // before: unchanged
        {10, {5, 8}, 1, 20, 8},     // after: shifted
        {20, {20, 20}, 4, 20, 20},  // insertion at the very end with x there: stays before it
        {5, {5, 5}, 4, 20, 9},      // insertion elsewhere at x: after it
        {7, {5, 8}, 10, 20, 15},    // nearer the end: to the end of the replacement
        {6, {5, 8}, 10, 20, 5},     // nearer the start (or a tie): to the start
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

// Random texts and random edits of them: every list rebuilds the new text exactly, its steps run
// from the last change to the first on character boundaries, and each step inserts the new
// text's bytes.
TEST(ReloadDiff, RandomEditsReloadExactly) {
    std::mt19937 rng(11);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const std::string pieces[] = {"a", "b", " ", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "line\n"};
    auto random_text = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i)
            t += pieces[pick(std::size(pieces))];
        return t;
    };
    for (int round = 0; round < 300; ++round) {
        Rope before(random_text(pick(120)));
        Rope after = before;
        if (round % 10 == 0) {
            after = Rope(random_text(pick(120)));
        } else {
            for (size_t e = pick(6); e > 0; --e) {
                size_t at = after.clamp_to_char_boundary(pick(after.len() + 1));
                size_t end =
                    after.clamp_to_char_boundary(std::min(after.len(), at + pick(12)), true);
                after.replace(at, end, random_text(pick(4)));
            }
        }
        EditList list = reload_diff_edits(before, after, false);
        Rope work = before;
        size_t previous_start = SIZE_MAX;
        for (const EditStep& step : list.steps) {
            ASSERT_TRUE(work.is_char_boundary(step.old_range.start) &&
                        work.is_char_boundary(step.old_range.end));
            ASSERT_LE(step.old_range.end, previous_start)
                << "steps run backwards without overlapping";
            previous_start = step.old_range.start;
            work.splice(step.old_range.start, step.old_range.end, step.inserted);
            ASSERT_EQ(work, step.text_after);
        }
        EXPECT_EQ(apply(list).to_string(), after.to_string()) << round;
    }
}

// The line and character diffs are minimal: as many tokens change as the two sequences do not
// share in a longest common subsequence.
TEST(ReloadDiff, DiffsAreMinimal) {
    std::mt19937 rng(5);
    const std::string_view tokens[] = {"a", "b", "c"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string_view> a(rng() % 30), b(rng() % 30);
        for (auto& t : a)
            t = tokens[rng() % 3];
        for (auto& t : b)
            t = tokens[rng() % 3];
        std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = a.size(); i-- > 0;)
            for (size_t j = b.size(); j-- > 0;)
                lcs[i][j] =
                    a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        size_t changed = 0;
        std::vector<std::string_view> rebuilt;
        size_t kept_to = 0;
        for (const DiffBlock& d : diff_tokens(a, b, DiffClock::now() + std::chrono::seconds(5))) {
            rebuilt.insert(rebuilt.end(), a.begin() + kept_to, a.begin() + d.old_start);
            rebuilt.insert(rebuilt.end(), b.begin() + d.new_start, b.begin() + d.new_end);
            changed += (d.old_end - d.old_start) + (d.new_end - d.new_start);
            kept_to = d.old_end;
        }
        rebuilt.insert(rebuilt.end(), a.begin() + kept_to, a.end());
        EXPECT_EQ(rebuilt, b) << round;
        EXPECT_EQ(changed, a.size() + b.size() - 2 * lcs[0][0]) << round;
    }
}

}  // namespace
}  // namespace zephrin::components
