#include "terminal_core/term.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_core {
namespace {

// The three letters fill cells 0 to 2. The wide character takes two more: cell 3 holds it with
// width 2 and cell 4 is its second half with width 0, which adds nothing to line_text().
TEST(Term, TextColoursAndWideCharacters) {
    Term term(10, 3, {});
    term.feed("a\x1b[31mb\x1b[38;2;1;2;3mc\x1b[0m\xe4\xb8\xad");
    Line line = term.screen_line(0);
    EXPECT_EQ(line_text(line), "abc\xe4\xb8\xad");
    EXPECT_EQ(line[0].fg.kind, CellColor::Kind::Default);
    EXPECT_EQ(line[1].fg.kind, CellColor::Kind::Indexed);
    EXPECT_EQ(line[1].fg.index, 1);
    EXPECT_EQ(line[2].fg.kind, CellColor::Kind::Rgb);
    EXPECT_EQ(line[2].fg.rgb, (Rgb{1, 2, 3}));
    EXPECT_EQ(line[3].width, 2);
    EXPECT_EQ(line[4].width, 0);
}

// Faint, concealed, dotted and dashed are kept in our layer and reach every cell, the history
// and the cells brought back from it.
TEST(Term, AttributesTheParserLacks) {
    struct Case {
        const char* why;
        const char* input;
        bool dim, hidden;
        Underline underline;
    };
    // Two escapes are split as "\x1b" "7" and "\x1b" "c" because a hex escape takes in every hex
    // digit after it, so "\x1b7" would be one character. In the colour cases the 2s and 8s are a
    // palette index, colour modes or colour components, and must not be read as faint or
    // concealed.
    const Case cases[] = {
        {"faint", "\x1b[2mX", true, false, Underline::None},
        {"faint ends with normal intensity", "\x1b[2;1m\x1b[22mX", false, false, Underline::None},
        {"concealed", "\x1b[8mX", false, true, Underline::None},
        {"revealed", "\x1b[8m\x1b[28mX", false, false, Underline::None},
        {"dotted", "\x1b[4:4mX", false, false, Underline::Dotted},
        {"dashed and faint", "\x1b[2;4:5mX", true, false, Underline::Dashed},
        {"curly stays the parser's", "\x1b[4:4m\x1b[4:3mX", false, false, Underline::Curly},
        {"underline off", "\x1b[4:5m\x1b[24mX", false, false, Underline::None},
        {"reset", "\x1b[2;8;4:4m\x1b[mX", false, false, Underline::None},
        {"a program's font does not fake them", "\x1b[13mX", false, false, Underline::None},
        {"colour arguments are not attributes", "\x1b[38;5;2;48;2;8;2;8mX", false, false,
         Underline::None},
        {"colon colours neither", "\x1b[38:2::2:8:2mX", false, false, Underline::None},
        {"saved with the cursor",
         "\x1b[2m\x1b"
         "7\x1b[0m\x1b"
         "8X",
         true, false, Underline::None},
        {"a reset terminal starts plain",
         "\x1b[2m\x1b"
         "cX",
         false, false, Underline::None},
    };
    for (const auto& c : cases) {
        Term term(10, 2, {});
        term.feed(c.input);
        Cell cell = term.screen_line(0)[0];
        EXPECT_EQ(line_text(term.screen_line(0)), "X") << c.why;
        EXPECT_EQ(cell.dim, c.dim) << c.why;
        EXPECT_EQ(cell.hidden, c.hidden) << c.why;
        EXPECT_EQ(cell.underline, c.underline) << c.why;
    }

    // Through the history and back onto a taller screen.
    Term term(10, 2, {});
    // On two rows the first line feed only moves the cursor down and the other two scroll, so the
    // history holds the "ab" row and then a blank one. Growing to six rows brings both back, which
    // puts "ab" on row 0 again.
    term.feed("\x1b[2;4:4ma\x1b[0m\x1b[8mb\x1b[0m\r\n\r\n\r\n");
    ASSERT_FALSE(term.scrollback().empty());
    Line kept = term.scrollback().front();
    EXPECT_TRUE(kept[0].dim);
    EXPECT_EQ(kept[0].underline, Underline::Dotted);
    EXPECT_TRUE(kept[1].hidden);
    term.resize(10, 6);
    Line back = term.screen_line(0);
    EXPECT_EQ(line_text(back), "ab");
    EXPECT_TRUE(back[0].dim);
    EXPECT_EQ(back[0].underline, Underline::Dotted);
    EXPECT_TRUE(back[1].hidden);
    // Cell 2 was never printed, so the attributes must not spread past the text.
    EXPECT_FALSE(back[2].dim);
}

TEST(Term, ScrollbackAndDisplayOffset) {
    Term term(10, 2, {});
    for (int i = 0; i < 5; ++i)
        term.feed("line" + std::to_string(i) + "\r\n");
    // Screen: line4 and an empty line; history: line0..line3.
    ASSERT_EQ(term.scrollback().size(), 4u);
    EXPECT_EQ(line_text(term.viewport_line(0)), "line4");
    // With 4 history lines and an offset of 2 the view starts at history index 4 - 2 = 2, "line2".
    // The next line feed makes the history 5 long, so the offset has to become 3 to keep that row
    // on top.
    term.scroll_display(2);
    EXPECT_EQ(line_text(term.viewport_line(0)), "line2");
    // New output keeps a scrolled-back view on the same text.
    term.feed("line5\r\n");
    EXPECT_EQ(line_text(term.viewport_line(0)), "line2");
    // A request beyond the oldest line stops there, at an offset equal to the history's size.
    term.scroll_display(100);
    EXPECT_EQ(term.display_offset(), term.scrollback().size());
    term.scroll_to_bottom();
    EXPECT_EQ(line_text(term.viewport_line(0)), "line5");
}

TEST(Term, ScrollbackKeepsTheNewest5000Lines) {
    Term term(8, 2, {});
    // The first of the 5100 line feeds does not scroll, so 0 to 5098 enter the history. Keeping
    // the newest 5000 of those 5099 drops 0 to 98.
    for (int i = 0; i < 5100; ++i)
        term.feed(std::to_string(i) + "\r\n");
    EXPECT_EQ(term.scrollback().size(), kScrollbackLines);
    // front() on an empty container is undefined, so the test has to stop here rather than go on.
    ASSERT_FALSE(term.scrollback().empty());
    EXPECT_EQ(line_text(term.scrollback().front()), "99");
}

TEST(Term, EventsReachTheirCallbacks) {
    std::vector<std::string> titles, writes;
    int bells = 0;
    // The callbacks hold references to the locals above. Those are declared before the Term and so
    // are destroyed after it.
    TermEvents events;
    events.title = [&](std::string t) { titles.push_back(t); };
    events.bell = [&] { ++bells; };
    events.pty_write = [&](std::string b) { writes.push_back(b); };
    Term term(20, 4, events);
    // The first \x07 ends the title sequence and does not ring; only the second counts as a bell.
    // The two queries must be answered in the order they arrive.
    term.feed("\x1b]0;hello\x07\x07\x1b[6n\x1b[?u");
    EXPECT_EQ(titles, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(bells, 1);
    // Cursor position report from the parser, keyboard flags from our own layer.
    EXPECT_EQ(writes, (std::vector<std::string>{"\x1b[1;1R", "\x1b[?0u"}));
}

TEST(Term, PlainPrintingSkipsControlsAndEscapes) {
    Term term(20, 4, {});
    // The tab moves to column 8, hence seven blanks after "a". Of the escape sequence only the
    // escape character is dropped, and the \r is skipped, so "x" follows "red" instead of
    // overwriting the row's start. A bare \n also returns to column 0.
    term.print_plain(U"a\tb\n\x1b[31mred\rx\n");
    EXPECT_EQ(line_text(term.screen_line(0)), "a       b");
    EXPECT_EQ(line_text(term.screen_line(1)), "[31mredx");
    EXPECT_EQ(term.screen_line(1)[0].fg.kind, CellColor::Kind::Default);
    EXPECT_EQ(term.cursor().line, 2);
    EXPECT_EQ(term.cursor().column, 0);
}

TEST(Term, ResizeKeepsHistory) {
    Term term(10, 3, {});
    // Four line feeds on three rows push "one" and "two" into the history; the two rows gained by
    // the resize make room for them again.
    term.feed("one\r\ntwo\r\nthree\r\nfour\r\n");
    term.resize(10, 5);
    EXPECT_EQ(term.lines(), 5);
    EXPECT_NE(term.text().find("one\ntwo\nthree\nfour"), std::string::npos) << term.text();
}

// A drag selects from the half of the cell it started in to the half it ends in.
TEST(TermSelection, CharacterSelectionFollowsTheSides) {
    struct Case {
        const char* why;
        GridPoint from;
        Side from_side;
        GridPoint to;
        Side to_side;
        const char* text;
    };
    // A side turns a cell into a boundary: the right of column 1 and the left of column 2 are the
    // same place, so nothing lies between them.
    const Case cases[] = {
        {"left half to right half of the same cell", {0, 0}, Side::Left, {0, 0}, Side::Right, "h"},
        {"same half of one cell selects nothing", {0, 1}, Side::Left, {0, 1}, Side::Left, ""},
        {"facing halves of neighbours select nothing", {0, 1}, Side::Right, {0, 2}, Side::Left, ""},
        {"right half starts at the next cell", {0, 0}, Side::Right, {0, 4}, Side::Right, "ello"},
        {"left half ends before its cell", {0, 0}, Side::Left, {0, 4}, Side::Left, "hell"},
        {"dragging backwards", {0, 4}, Side::Right, {0, 0}, Side::Left, "hello"},
        {"across rows", {0, 3}, Side::Left, {1, 2}, Side::Right, "lo world\nwor"},
        {"ending on the left of column 0 ends the row above",
         {0, 0},
         Side::Left,
         {1, 0},
         Side::Left,
         "hello world"},
    };
    for (const auto& c : cases) {
        Term term(20, 3, {});
        term.feed("hello world\r\nworld");
        term.start_selection(SelectionKind::Simple, c.from, c.from_side);
        term.update_selection(c.to, c.to_side);
        EXPECT_EQ(term.selection_text(), c.text) << c.why;
    }
}

// A double-click takes the word under the pointer; separators stand alone.
TEST(TermSelection, WordAndLineSelections) {
    struct Case {
        const char* why;
        SelectionKind kind;
        GridPoint at;
        const char* text;
    };
    // In row 0 the path covers columns 4 to 15, the colon is 16 and "12" is 17 and 18. Slash and
    // dot do not split a word.
    const Case cases[] = {
        {"a word between spaces", SelectionKind::Semantic, {0, 6}, "src/main.cpp"},
        {"a word ends at a colon", SelectionKind::Semantic, {0, 17}, "12"},
        {"a separator alone", SelectionKind::Semantic, {0, 16}, ":"},
        {"a wide character keeps both halves",
         SelectionKind::Semantic,
         {1, 0},
         "\xe4\xb8\xad\xe6\x96\x87"},
        {"a whole line ends with a line feed",
         SelectionKind::Lines,
         {0, 3},
         "see src/main.cpp:12 (x)\n"},
    };
    for (const auto& c : cases) {
        Term term(30, 3, {});
        term.feed("see src/main.cpp:12 (x)\r\n\xe4\xb8\xad\xe6\x96\x87 b");
        // No update follows: for these kinds the starting point alone already widens to the word
        // or line around it.
        term.start_selection(c.kind, c.at, Side::Left);
        EXPECT_EQ(term.selection_text(), c.text) << c.why;
    }
}

// Output that scrolls the screen moves the selected text up, and the selection with it.
TEST(TermSelection, SelectionStaysOnItsTextWhileOutputScrolls) {
    Term term(10, 3, {});
    term.feed("one\r\ntwo\r\nthree");
    term.start_selection(SelectionKind::Simple, {1, 0}, Side::Left);
    term.update_selection({1, 2}, Side::Right);
    ASSERT_EQ(term.selection_text(), "two");
    term.feed("\r\nfour\r\nfive");
    EXPECT_EQ(term.selection_text(), "two");
    auto range = term.selection_range();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, (GridPoint{-1, 0}));
    EXPECT_TRUE(range->contains({-1, 1}));
    EXPECT_FALSE(range->contains({0, 1}));
}

// When the history drops the selected lines the selection goes; a partly dropped one is cut.
TEST(TermSelection, DroppedHistoryEndsTheSelection) {
    Term term(8, 2, {});
    // Signed, because the count is negated below to name the oldest history line.
    const long history = static_cast<long>(kScrollbackLines);
    // One more line than the limit: the first line feed does not scroll, so the history ends
    // exactly full with "0" still at line -history.
    for (long i = 0; i <= history; ++i)
        term.feed(std::to_string(i) + "\r\n");
    term.start_selection(SelectionKind::Lines, {-history, 0}, Side::Left);
    term.update_selection({-history + 1, 0}, Side::Left);
    ASSERT_EQ(term.selection_text(), "0\n1\n");
    // Each further line feed drops the oldest line: this one takes "0" out of the selection, the
    // next takes "1" and leaves nothing selected.
    term.feed("x\r\n");
    EXPECT_EQ(term.selection_text(), "1\n");
    term.feed("y\r\n");
    EXPECT_FALSE(term.has_selection());
}

}  // namespace
}  // namespace zephrin::terminal_core
