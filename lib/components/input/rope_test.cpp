#include "components/input/rope.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "components/input/rope_lines.h"

namespace zephrin::components {
namespace {

// Conversions between byte offsets, UTF-16 offsets and lines agree with a plain string.
TEST(Rope, Utf16MappingMatchesThePlainText) {
    struct Case {
        std::string text;
        size_t byte;
        size_t utf16;
    };
    const Case cases[] = {
        {"", 0, 0},     {"abc", 2, 2},  {"é", 2, 1},  // two bytes, one unit
        {"aé", 1, 1},   {"😀", 4, 2},                  // four bytes, a surrogate pair
        {"a😀b", 5, 3},  {"ｋか", 6, 2},               // three-byte characters
        {"x\ny", 3, 3},
    };
    for (const auto& c : cases) {
        Rope r(c.text);
        EXPECT_EQ(r.offset_to_utf16(c.byte), c.utf16) << c.text;
        EXPECT_EQ(r.utf16_to_offset(c.utf16), c.byte) << c.text;
    }
}

// Offsets inside a character or a surrogate pair round to a boundary; offsets past the end clamp.
TEST(Rope, OffsetsRoundToBoundariesAndClamp) {
    Rope r("a😀é");
    EXPECT_EQ(r.clamp_to_char_boundary(2), 1u);
    EXPECT_EQ(r.clamp_to_char_boundary(2, true), 5u);
    EXPECT_EQ(r.clamp_to_char_boundary(6), 5u);
    EXPECT_EQ(r.clamp_to_char_boundary(6, true), 7u);
    EXPECT_EQ(r.clamp_to_char_boundary(99), 7u);
    EXPECT_EQ(r.utf16_to_offset(2), 1u) << "between the halves of the pair: the pair's start";
    EXPECT_EQ(r.utf16_to_offset(99), 7u);
    EXPECT_EQ(r.offset_to_utf16(99), 4u);
}

// Invalid UTF-8 becomes U+FFFD before it is stored.
TEST(Rope, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},      // truncated sequence
        {"\xE0\xA0", "\xEF\xBF\xBD"},  // a truncated sequence led by E0 is one character too
        {"\xE0\x9F\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // but an overlong one is not
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"ok é", "ok é"},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},  // U+10000, the first of four bytes, is kept
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // and U+10FFFF, the last character
        {"\xF8\x88\x80\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // F8 leads no sequence
        {"\x80\x80\x80\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // continuation bytes alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rope(c.in).to_string(), c.out);
        Rope r("xy");
        r.insert(1, c.in);
        EXPECT_EQ(r.to_string(), "x" + c.out + "y");
    }
}

// A byte that is not UTF-8 is found wherever it sits in a long run of ASCII, which is checked
// eight bytes at a time: at every place of two such words and the bytes after them.
TEST(Rope, InvalidUtf8AmongAsciiIsFoundAtEveryPlace) {
    const std::string ascii(19, 'a');
    for (size_t at = 0; at < ascii.size(); ++at) {
        for (const char* bad : {"\xff", "\xC3", "\x80"}) {
            std::string in = ascii;
            in.replace(at, 1, bad);
            std::string out = ascii;
            out.replace(at, 1, "\xEF\xBF\xBD");
            EXPECT_EQ(Rope(in).to_string(), out) << "at " << at;
        }
        std::string valid = ascii;
        valid.replace(at, 1, "é");
        EXPECT_EQ(Rope(valid).to_string(), valid) << "at " << at;
    }
}

// Lines are split at line feeds only; line k starts after the k-th line feed.
TEST(Rope, LinesFollowLineFeeds) {
    Rope r("ab\r\ncd\n\nef");
    EXPECT_EQ(r.line_count(), 4u);
    EXPECT_EQ(r.line_start(1), 4u);
    EXPECT_EQ(r.line_end(0), 3u) << "a carriage return stays in the line";
    EXPECT_EQ(r.line_start(2), 7u);
    EXPECT_EQ(r.line_end(2), 7u);
    EXPECT_EQ(r.line_of_offset(4), 1u);
    EXPECT_EQ(r.line_of_offset(3), 0u);
    EXPECT_EQ(r.line_start(9), r.len());
    EXPECT_EQ(Rope("a\n").line_end(1), 2u);
}

// Random edits keep the rope equal to the same edits on a string, and the tree balanced.
TEST(Rope, RandomEditsMatchAString) {
    std::mt19937 rng(7);
    std::string s;
    Rope r;
    const std::string alphabet[] = {"a", "b", "\n", "é", "😀", "ｋ", "xyz"};
    for (int i = 0; i < 3000; ++i) {
        size_t a = s.empty() ? 0 : rng() % (s.size() + 1);
        a = r.clamp_to_char_boundary(a);
        size_t b = std::min(s.size(), a + rng() % 6);
        b = r.clamp_to_char_boundary(b, true);
        std::string ins;
        for (size_t k = rng() % 40; k > 0; --k)
            ins += alphabet[rng() % 7];
        if (i % 50 == 0)
            ins = std::string(3000, 'q');
        s.replace(a, b - a, ins);
        r.replace(a, b, ins);
    }
    ASSERT_EQ(r.to_string(), s);
    EXPECT_EQ(r.len_utf16(), Rope(s).len_utf16());
    EXPECT_LE(r.height(), 8u);
    size_t line = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        EXPECT_EQ(r.line_of_offset(i), line);
        if (i < s.size() && s[i] == '\n')
            ++line;
    }
}

// Large cuts and pastes among small edits in a long text (whole subtrees taken out and put
// back, next to single keys) keep the rope equal to the same edits on a string, and so do slices
// taken between them.
TEST(Rope, LargeCutsAndPastesAmongSmallEditsMatchAString) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::string s(200000, 'a');
        for (size_t i = 0; i < s.size(); i += 37)
            s[i] = '\n';
        Rope r(s);
        for (int i = 0; i < 400; ++i) {
            size_t a = s.empty() ? 0 : rng() % (s.size() + 1);
            size_t b = std::min(s.size(), a + (rng() % 3 == 0 ? rng() % 60000 : rng() % 10));
            std::string ins(rng() % 4 == 0 ? rng() % 40000 : rng() % 20, 'b');
            s.replace(a, b - a, ins);
            r.replace(a, b, ins);
            ASSERT_EQ(r.to_string(), s) << "seed " << seed << ", edit " << i;
            if (i % 7 == 0 && s.size() > 10) {
                size_t x = rng() % s.size(), y = std::min(s.size(), x + rng() % 100000);
                ASSERT_EQ(r.slice(x, y).to_string(), s.substr(x, y - x))
                    << "seed " << seed << ", edit " << i;
            }
        }
    }
}

// Slices and copies share storage; equality compares text.
TEST(Rope, SlicesAndEquality) {
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "line " + std::to_string(i) + "\n";
    Rope r(big);
    Rope copy = r;
    EXPECT_TRUE(copy.same_storage(r));
    EXPECT_EQ(r.slice(10, 5000).to_string(), big.substr(10, 4990));
    Rope other(big);
    EXPECT_FALSE(other.same_storage(r));
    EXPECT_TRUE(other == r);
    other.replace(100, 101, "X");
    EXPECT_FALSE(other == r);
}

// Equality is the texts' equality, however the two ropes came to be: one edited and edited
// back (sharing all but the rebuilt path), built in other pieces, or differing in one byte
// anywhere, in a chunk shared or not.
TEST(Rope, EqualityFollowsTheTextWhateverTheStorage) {
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    const Rope saved(big);
    struct Case {
        const char* what;
        std::function<Rope()> make;
        bool equal;
    };
    const Case cases[] = {
        {"a key typed and taken back at the start",
         [&] {
             Rope r = saved;
             r.insert(0, "x");
             r.remove(0, 1);
             return r;
         },
         true},
        {"a key typed and taken back in the middle",
         [&] {
             Rope r = saved;
             r.insert(big.size() / 2, "x");
             r.remove(big.size() / 2, big.size() / 2 + 1);
             return r;
         },
         true},
        {"many edits, each taken back",
         [&] {
             Rope r = saved;
             for (size_t at = 7; at < big.size(); at += big.size() / 13) {
                 r.insert(at, "inserted text\n");
                 r.remove(at, at + 14);
             }
             return r;
         },
         true},
        {"the same text built up in small pieces",
         [&] {
             Rope r;
             for (size_t at = 0; at < big.size(); at += 333)
                 r.insert(r.len(), std::string_view(big).substr(at, 333));
             return r;
         },
         true},
        {"one byte other at the start",
         [&] {
             Rope r = saved;
             r.replace(0, 1, "\t");
             return r;
         },
         false},
        {"one byte other at the end",
         [&] {
             Rope r = saved;
             r.replace(big.size() - 2, big.size() - 1, ":");
             return r;
         },
         false},
        {"one byte other in small pieces",
         [&] {
             Rope r;
             for (size_t at = 0; at < big.size(); at += 333)
                 r.insert(r.len(), std::string_view(big).substr(at, 333));
             r.replace(big.size() / 3, big.size() / 3 + 1, "#");
             return r;
         },
         false},
        {"two bytes swapped, so the lengths and line counts agree",
         [&] {
             Rope r = saved;
             const size_t at = big.find("value_777");
             r.replace(at, at + 9, "valeu_777");
             return r;
         },
         false},
    };
    for (const auto& c : cases) {
        const Rope r = c.make();
        EXPECT_EQ(r == saved, c.equal) << c.what;
        EXPECT_EQ(saved == r, c.equal) << c.what;
        EXPECT_EQ(r.to_string() == big, c.equal) << c.what;
    }
}

// Characters into the first line stop at its end; a line's slice leaves out its line feed.
TEST(RopeLines, FirstLineCharactersAndLineSlices) {
    Rope text("h\xC3\xA9llo\nworld\n");
    const std::pair<size_t, size_t> chars_to_bytes[] = {{0, 0}, {1, 1}, {2, 3},
                                                        {5, 6}, {6, 6}, {99, 6}};
    for (auto [count, byte] : chars_to_bytes)
        EXPECT_EQ(first_line_char_to_byte(text, count), byte) << count;
    const std::pair<size_t, std::string> slices[] = {
        {0, "h\xC3\xA9llo"}, {1, "world"}, {2, ""}, {7, ""}};
    for (const auto& [line, want] : slices)
        EXPECT_EQ(rope_line_slice(text, line).to_string(), want) << line;
}

}  // namespace
// The summary counts bytes, UTF-16 units and line feeds the same however the text is cut: it is
// computed word by word for long pieces (its counters added up every 255 words, so texts of
// several thousand bytes cross that step) and byte by byte for their ends.
TEST(RopeSummary, CountsUnitsAndLineFeedsOfEveryKindOfCharacter) {
    const std::string pieces[] = {"a",    "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\x7F", "\t"};
    const size_t units[] = {1, 1, 1, 1, 2, 1, 1};
    for (uint32_t seed = 1; seed < 44; ++seed) {
        std::string text;
        size_t utf16 = 0, feeds = 0;
        uint32_t r = seed;
        const size_t count = seed < 40 ? 3 + seed * 7 : 900 * (seed - 38);
        for (size_t n = 0; n < count; ++n) {
            r = r * 1103515245u + 12345u;
            const size_t k = (r >> 16) % std::size(pieces);
            text += pieces[k];
            utf16 += units[k];
            feeds += k == 1;
        }
        const TextSummary sum = summarize(text);
        EXPECT_EQ(sum.bytes, text.size()) << seed;
        EXPECT_EQ(sum.utf16, utf16) << seed;
        EXPECT_EQ(sum.line_feeds, feeds) << seed;
    }
}

// A long run of one character fills the same byte of every word: each of the summary's
// byte-wide counters reaches its most just before it is added up.
TEST(RopeSummary, CountsLongRunsOfOneCharacter) {
    const struct {
        std::string piece;
        size_t units, feeds;
    } cases[] = {{"\xC3\xA9", 1, 0},
                 {"\xF0\x9F\x98\x80", 2, 0},
                 {"\n", 1, 1},
                 {"\n\xC3\xA9\xE2\x82\xAC\n", 4, 2}};
    for (const auto& c : cases) {
        std::string text;
        for (size_t n = 0; n < 9000 / c.piece.size(); ++n)
            text += c.piece;
        const size_t count = text.size() / c.piece.size();
        const TextSummary sum = summarize(text);
        EXPECT_EQ(sum.bytes, text.size()) << c.piece;
        EXPECT_EQ(sum.utf16, count * c.units) << c.piece;
        EXPECT_EQ(sum.line_feeds, count * c.feeds) << c.piece;
    }
}

}  // namespace zephrin::components
