#include "components/input/literal_search.h"

#include <gtest/gtest.h>

#include <random>

namespace zephrin::components {
namespace {

FoundMatches find_all(const std::string& text, std::string_view query, MatchWindow window,
                      bool ci = false) {
    LiteralSearch s;
    s.text = Rope(text);
    literal_search_matcher(s, query, ci);
    std::atomic<bool> cancel{false};
    return rope_find_all(s.text, s.matcher, window, cancel);
}

MatchWindow from(size_t start = 0) {
    return {MatchWindow::From{start, 0}};
}

// Matches are literal, non-overlapping and fold only ASCII letters when asked.
TEST(LiteralSearch, MatchesAreNonOverlappingAndFoldAsciiOnly) {
    struct Case {
        std::string text, query;
        bool ci;
        std::vector<ByteRange> expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", false, {{0, 2}, {2, 4}}},
        {"hELLO", "Hello", true, {{0, 5}}},
        {"hELLO", "Hello", false, {}},
        {"É", "é", true, {}},
        {"STRASSE", "straße", true, {}},
        {"a.b", ".", false, {{1, 2}}},
        {"XXXXXXXXHeLLo@[`{Zz", "hello@[`{zz", true, {{8, 19}}},  // only A..Z fold
        {"XXXXXXXXhello@[`{zz", "HELLO@[`{ZZ", true, {{8, 19}}},
        {"XXXXXXXX@[`{", "`{@[", true, {}},
        {"XXXXXXXXxx\xC3\x89", "\xC3\xA9", true, {}},
        {"abc", "", false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_all(c.text, c.query, from(), c.ci).matches, c.expected)
            << c.text << " " << c.query;
}

// A match whose bytes lie in two chunks is found with its offsets.
TEST(LiteralSearch, MatchesStraddlingChunksAreFound) {
    std::string text(5000, 'x');
    // Five chunks of 1,000 bytes: the first and third needles straddle chunk ends.
    for (size_t at : {997u, 1500u, 2998u, 3500u})
        text.replace(at, 6, "needle");
    auto found = find_all(text, "needle", from()).matches;
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], (ByteRange{997, 1003}));
    EXPECT_EQ(found[2], (ByteRange{2998, 3004}));
    std::string long_needle(3000, 'y');
    std::string t2 = std::string(700, 'x') + long_needle + "z";
    EXPECT_EQ(find_all(t2, long_needle, from()).matches, (std::vector<ByteRange>{{700, 3700}}));
}

// Against a plain leftmost, non-overlapping scan of the whole string: texts of a few letters
// (so matches are dense and overlap), ropes whose chunk ends fall anywhere after random edits,
// and needles from one byte to longer than a chunk.
TEST(LiteralSearch, AgreesWithAPlainScanWhereverTheChunksEnd) {
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const std::string pieces[] = {"a", "b", "A", "B", "\xC3\xA9", "\n"};
    auto random_text = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i)
            t += pieces[pick(std::size(pieces))];
        return t;
    };
    auto fold = [](std::string t) {
        for (char& c : t)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return t;
    };
    for (int round = 0; round < 40; ++round) {
        Rope rope(random_text(3000));
        for (int e = 0; e < 30; ++e) {
            size_t at = rope.clamp_to_char_boundary(pick(rope.len() + 1));
            size_t end = rope.clamp_to_char_boundary(std::min(rope.len(), at + pick(40)), true);
            rope.replace(at, end, random_text(pick(60)));
        }
        const std::string text = rope.to_string();
        for (int q = 0; q < 10; ++q) {
            std::string needle = q == 9 ? text.substr(500, 1500) : random_text(1 + pick(5));
            bool ci = pick(2) == 1;
            std::string hay = ci ? fold(text) : text, pattern = ci ? fold(needle) : needle;
            std::vector<ByteRange> expected;
            for (size_t at = hay.find(pattern); at != std::string::npos;
                 at = hay.find(pattern, at + pattern.size()))
                expected.push_back({at, at + pattern.size()});
            LiteralSearch s;
            s.text = rope;
            literal_search_matcher(s, needle, ci);
            std::atomic<bool> cancel{false};
            auto found = rope_find_all(s.text, s.matcher, from(), cancel);
            if (expected.size() > kMatchWindowLimit)
                expected.resize(kMatchWindowLimit);
            ASSERT_EQ(found.matches, expected)
                << "round " << round << " needle " << needle << " ci " << ci;
        }
    }
}

// Windows: From keeps the first 10,000, Before the last 10,000, Around counts what lies before.
TEST(LiteralSearch, WindowsKeepTenThousandMatches) {
    std::string exact(10000, 'a'), over(10001, 'a');
    auto a = find_all(exact, "a", from());
    EXPECT_EQ(a.matches.size(), 10000u);
    EXPECT_FALSE(a.truncated);
    auto b = find_all(over, "a", from());
    EXPECT_EQ(b.matches.size(), 10000u);
    EXPECT_TRUE(b.truncated);
    std::string many(26000, 'a');
    auto before = find_all(many, "a", {MatchWindow::Before{25000}});
    EXPECT_EQ(before.matches.size(), 10000u);
    EXPECT_EQ(before.first_index, 15000u);
    EXPECT_TRUE(before.truncated);
    auto whole = find_all(std::string(25000, 'a'), "a", {MatchWindow::Before{25000}});
    EXPECT_FALSE(whole.truncated);
    auto around = find_all("x x x | x x x x", "x", {MatchWindow::Around{6}});
    EXPECT_EQ(around.first_index, 3u);
    EXPECT_EQ(around.matches.size(), 4u);
}

// Around a position after every match wraps to the start with first_index 0.
TEST(LiteralSearch, AroundWrapsToTheStart) {
    auto r = find_all("ab ab ----", "ab", {MatchWindow::Around{8}});
    EXPECT_EQ(r.matches, (std::vector<ByteRange>{{0, 2}, {3, 5}}));
    EXPECT_EQ(r.first_index, 0u);
    EXPECT_TRUE(find_all("----", "ab", {MatchWindow::Around{0}}).matches.empty());
}

// A search cancelled after its first match keeps that match and does not wrap.
TEST(LiteralSearch, CancelKeepsWhatWasFound) {
    LiteralSearch s;
    s.text = Rope("q q q q");
    literal_search_matcher(s, "q", false);
    std::atomic<bool> cancel{false};
    std::vector<ByteRange> got;
    bool finished = scan_literal(s.text, 0, s.text.len(), *s.matcher, cancel, [&](ByteRange r) {
        got.push_back(r);
        cancel = true;
        return true;
    });
    EXPECT_EQ(got.size(), 1u);
    EXPECT_FALSE(finished) << "a cancelled scan says so";
    auto around = rope_find_all(s.text, s.matcher, {MatchWindow::Around{5}}, cancel);
    EXPECT_TRUE(around.matches.empty()) << "no second pass from the start";
    EXPECT_EQ(around.first_index, 0u);
}

// set_matches makes the first match at or after the anchor current, else the first.
TEST(LiteralSearch, SetMatchesChoosesTheCurrentMatch) {
    LiteralSearch s;
    s.set_matches({{10, 11}, {40, 41}, {60, 61}}, 50);
    EXPECT_EQ(s.current, 2u);
    s.set_matches({{10, 11}, {40, 41}, {60, 61}}, 70);
    EXPECT_EQ(s.current, 0u);
    s.set_matches({}, 0);
    EXPECT_FALSE(s.current);
}

}  // namespace
}  // namespace zephrin::components
