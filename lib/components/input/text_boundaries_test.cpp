#include "components/input/text_boundaries.h"

#include <gtest/gtest.h>

namespace zephrin::components {
namespace {

// Caret stops are extended grapheme clusters.
TEST(TextBoundaries, GraphemeClusters) {
    struct Case {
        std::string text;
        size_t offset;
        size_t next, prev;
    };
    const Case cases[] = {
        {"abc", 1, 2, 0},
        {"e\xCC\x81x", 0, 3, 0},            // e + combining acute
        {"a👍🏽b", 1, 9, 0},            // emoji with a skin tone
        {"👨‍👩‍👧x", 0, 18, 0},  // joined by zero-width joiners
        {"a\r\nb", 1, 3, 0},                // CR LF is one cluster
        {"abc", 3, 3, 2},
    };
    for (const auto& c : cases) {
        Rope r(c.text);
        EXPECT_EQ(grapheme_boundary(r, c.offset, true), c.next) << c.text;
        EXPECT_EQ(grapheme_boundary(r, c.offset, false), c.prev) << c.text;
    }
    Rope accent("e\xCC\x81x");
    EXPECT_EQ(snap_to_grapheme(accent, 1, false), 0u);
    EXPECT_EQ(snap_to_grapheme(accent, 1, true), 3u);
    EXPECT_EQ(snap_to_grapheme(accent, 3, false), 3u);
}

// Flags are pairs of regional indicators counted from the start of their run: deep inside a long
// run of flags the caret still never stops between the two halves of one.
TEST(TextBoundaries, LongRunsOfFlagsPairFromTheirStart) {
    std::string flags;
    for (int i = 0; i < 200; ++i)
        flags += "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";
    Rope r(flags);
    for (size_t inside : {size_t{4}, size_t{1204}, size_t{1596}}) {
        EXPECT_EQ(grapheme_boundary(r, inside, true), inside + 4) << inside;
        EXPECT_EQ(grapheme_boundary(r, inside, false), inside - 4) << inside;
        EXPECT_EQ(snap_to_grapheme(r, inside, false), inside - 4) << inside;
        EXPECT_EQ(snap_to_grapheme(r, inside, true), inside + 4) << inside;
    }
    EXPECT_EQ(grapheme_boundary(r, 1200, true), 1208u);
}

// Word steps skip white space and stop at punctuation; text without spaces moves one ideograph
// at a time.
TEST(TextBoundaries, WordStepsAcrossScripts) {
    struct Case {
        std::string text;
        size_t from;
        size_t next_end;
    };
    const Case forward[] = {
        {"abc def", 0, 3},
        {"abc def", 3, 7},
        {"abc.def", 0, 7},  // a full stop between letters joins
        {"a, b", 1, 2},     // the comma is a word of its own
        {"a, b", 2, 4},
        {"日本語", 0, 3},  // one ideograph per step
        {"日本語", 3, 6},
        {"Привет мир", 0, 12},
        {"مرحبا بالعالم", 0, 10},
        {"x   \n\n  ", 1, 8},                          // only white space ahead: the end
        {"\xF0\x90\x80\x80\xF0\x90\x80\x80 x", 0, 8},  // U+10000: two UTF-16 units each
    };
    for (const auto& c : forward) {
        Rope r(c.text);
        EXPECT_EQ(first_word_end(r, c.from, r.len()), c.next_end) << c.text << " from " << c.from;
    }
    const Case backward[] = {
        {"abc def", 7, 4},
        {"abc def", 4, 0},
        {"日本語", 9, 6},
        {"Привет мир", 19, 13},
    };
    for (const auto& c : backward) {
        Rope r(c.text);
        EXPECT_EQ(last_word_start(r, 0, c.from), c.next_end) << c.text << " from " << c.from;
    }
}

// Segmentation reads the rope's chunks: words across chunk ends are whole.
TEST(TextBoundaries, WordsAcrossChunks) {
    std::string text(1020, ' ');
    text += "abcdefghij klm";
    Rope r(text);
    EXPECT_EQ(first_word_end(r, 0, r.len()), 1030u);
    EXPECT_EQ(last_word_start(r, 0, 1030), 1020u);
}

}  // namespace
}  // namespace zephrin::components
