#include "file_search/fuzzy.h"

#include <gtest/gtest.h>

namespace zephrin::file_search {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The whole typed text is one needle: a space must be matched like any other character.
TEST(Fuzzy, SpaceIsPartOfTheNeedle) {
    EXPECT_FALSE(fuzzy_atom_score(query_atom("ab c"), "abc.txt").matched);
    EXPECT_TRUE(fuzzy_atom_score(query_atom("ab c"), "ab c.txt").matched);
}

// Case is ignored; accents are not folded.
TEST(Fuzzy, CaseButNotAccents) {
    EXPECT_EQ(fuzzy_atom_score(query_atom("README"), "ReadMe.md"),
              fuzzy_atom_score(query_atom("readme"), "ReadMe.md"));
    EXPECT_TRUE(fuzzy_atom_score(query_atom("readme"), "ReadMe.md").matched);
    EXPECT_FALSE(fuzzy_atom_score(query_atom("é"), "e").matched);
    EXPECT_TRUE(fuzzy_atom_score(query_atom("É"), "café").matched);
}

// Positions are byte ranges of the matched grapheme clusters, touching ranges merged.
TEST(Fuzzy, Positions) {
    EXPECT_EQ(fuzzy_match_positions(query_atom("nv"), "naïve.md"), (Ranges{{0, 1}, {4, 5}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("ab"), "abc"), (Ranges{{0, 2}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("e"), "e\u0301x"), (Ranges{{0, 3}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("xyz"), "abc"), Ranges{});
    EXPECT_EQ(fuzzy_match_positions(query_atom("mc", FuzzyAtom::Kind::Substring), "a/mcb"),
              (Ranges{{2, 4}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("zz", FuzzyAtom::Kind::Substring), "a/mcb"),
              Ranges{});
    // the best occurrence is the one at a word's start; a match may end the text
    EXPECT_EQ(
        fuzzy_match_positions(query_atom("main", FuzzyAtom::Kind::Substring), "domain/main.rs"),
        (Ranges{{7, 11}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("bc"), "abc"), (Ranges{{1, 3}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("\u00e9"), "ab\u00e9"), (Ranges{{2, 4}}));
    EXPECT_EQ(fuzzy_match_positions(query_atom("ab", FuzzyAtom::Kind::Substring), "abc"),
              (Ranges{{0, 2}}));
}

// An empty needle matches everything with score 0 and no ranges; a needle longer than the text
// never matches.
TEST(Fuzzy, EmptyAndOverlong) {
    EXPECT_EQ(fuzzy_atom_score(query_atom(""), "anything"), (FuzzyScore{true, 0}));
    EXPECT_EQ(fuzzy_match_positions(query_atom(""), "anything"), Ranges{});
    EXPECT_FALSE(fuzzy_atom_score(query_atom("abcd"), "abc").matched);
}

// Better matches score higher: word starts after "/" or inside camelCase, runs of consecutive
// characters, fewer gaps, shorter gaps.
TEST(Fuzzy, Ranking) {
    struct Case {
        std::string needle, better, worse;
    } cases[] = {
        {"main", "src/main.cpp", "src/domain.cpp"},
        {"res", "resume", "rules_eng"},
        {"fb", "foo/bar", "foobar"},
        {"fb", "fooBar", "foobar"},
        {"b", "foo/Bar", "fooBar"},
        {"b", "x/b", "x-b"},
        // after white space, another sign, or a letter for a digit
        {"c", "ab c", "abc"},
        {"b", "a-b", "ab"},
        {"2", "v2", "v32"},
        {"abc", "abc", "a_b_c_long"},
        {"model", "model", "my-old-element"},
        // every character a gap spans costs
        {"ab", "axb", "axxb"},
        {"ab", "axxb", "axxxxxxxb"},
        {"cfg", "conf/xg", "confxxxxx/xg"},
        // letters without case start words too
        {"\u4e2d", "docs/\u4e2d\u6587.md", "docs/\u6587\u4e2d.md"},
    };
    for (const auto& c : cases) {
        auto atom = query_atom(c.needle);
        auto a = fuzzy_atom_score(atom, c.better);
        auto b = fuzzy_atom_score(atom, c.worse);
        ASSERT_TRUE(a.matched && b.matched) << c.needle;
        EXPECT_GT(a.score, b.score) << c.needle << " " << c.better << " vs " << c.worse;
    }
}

// A substring atom needs one contiguous run; one at a word's start, the text's own included,
// scores higher than one inside a word.
TEST(Fuzzy, Substring) {
    auto atom = query_atom("ain", FuzzyAtom::Kind::Substring);
    EXPECT_TRUE(fuzzy_atom_score(atom, "main.rs").matched);
    EXPECT_FALSE(fuzzy_atom_score(atom, "a_i_n").matched);
    auto main = query_atom("main", FuzzyAtom::Kind::Substring);
    EXPECT_GT(fuzzy_atom_score(main, "main.rs").score, fuzzy_atom_score(main, "domain.rs").score);
}

}  // namespace
}  // namespace zephrin::file_search
