#include "terminal/core/term.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zephrin::terminal_core {
namespace {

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
        // Restoring brings the saved pen back, so what a program then turns off is off.
        {"restored with the cursor, then normal intensity",
         "\x1b[2m\x1b"
         "7\x1b[0m\x1b"
         "8\x1b[22mX",
         false, false, Underline::None},
        {"other escapes restore nothing",
         "\x1b[2m\x1b"
         "7\x1b[22m\x1b(B\x1b[4:4mX",
         false, false, Underline::Dotted},
        {"saved by CSI s, restored by CSI u", "\x1b[2m\x1b[s\x1b[0m\x1b[uX", true, false,
         Underline::None},
        {"restored by CSI u, then revealed", "\x1b[8m\x1b[s\x1b[0m\x1b[u\x1b[28mX", false, false,
         Underline::None},
        {"restored with the main screen, then underline off",
         "\x1b[4:5m\x1b[?1049h\x1b[0m\x1b[?1049l\x1b[24mX", false, false, Underline::None},
        {"a private mode other than the screens' keeps the pen, so faint ends later",
         "\x1b[2m\x1b[?25l\x1b[22mX", false, false, Underline::None},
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
    term.feed("\x1b[2;4:4ma\x1b[0m\x1b[8mb\x1b[0m\r\n\r\n\r\n");
    ASSERT_GT(term.history_size(), 0u);
    Line kept = term.history_line(0);
    EXPECT_TRUE(kept[0].dim);
    EXPECT_EQ(kept[0].underline, Underline::Dotted);
    EXPECT_TRUE(kept[1].hidden);
    term.resize(10, 6);
    Line back = term.screen_line(0);
    EXPECT_EQ(line_text(back), "ab");
    EXPECT_TRUE(back[0].dim);
    EXPECT_EQ(back[0].underline, Underline::Dotted);
    EXPECT_TRUE(back[1].hidden);
    EXPECT_FALSE(back[2].dim);
}

// The attributes the parser keeps itself reach the cells they were written with, and end there.
TEST(Term, AttributesReachTheCellsWrittenWithThem) {
    struct Case {
        const char* why;
        const char* input;
        bool Cell::*flag;
    };
    const Case cases[] = {
        {"bold", "\x1b[1m", &Cell::bold},          {"italic", "\x1b[3m", &Cell::italic},
        {"blink", "\x1b[5m", &Cell::blink},        {"inverse", "\x1b[7m", &Cell::inverse},
        {"crossed out", "\x1b[9m", &Cell::strike},
    };
    const bool Cell::*flags[] = {&Cell::bold, &Cell::italic, &Cell::blink, &Cell::inverse,
                                 &Cell::strike};
    auto check = [&](const Case& c, const Line& line, const char* where) {
        EXPECT_EQ(line_text(line), "XY") << c.why << where;
        for (const bool Cell::*flag : flags)
            EXPECT_EQ(line[0].*flag, flag == c.flag) << c.why << where;
        EXPECT_FALSE(line[1].*c.flag) << c.why << where;
    };
    for (const auto& c : cases) {
        Term term(10, 2, {});
        term.feed(std::string(c.input) + "X\x1b[0mY");
        check(c, term.screen_line(0), " on the screen");
        term.feed("\r\n\r\n");
        ASSERT_EQ(term.history_size(), 1u) << c.why;
        check(c, term.history_line(0), " in the history");
    }
}

TEST(Term, ScrollbackAndDisplayOffset) {
    Term term(10, 2, {});
    for (int i = 0; i < 5; ++i)
        term.feed("line" + std::to_string(i) + "\r\n");
    // Screen: line4 and an empty line; history: line0..line3.
    ASSERT_EQ(term.history_size(), 4u);
    EXPECT_EQ(line_text(term.viewport_line(0)), "line4");
    term.scroll_display(2);
    EXPECT_EQ(line_text(term.viewport_line(0)), "line2");
    // New output keeps a scrolled-back view on the same text.
    term.feed("line5\r\n");
    EXPECT_EQ(line_text(term.viewport_line(0)), "line2");
    term.scroll_display(100);
    EXPECT_EQ(term.display_offset(), term.history_size());
    term.scroll_to_bottom();
    EXPECT_EQ(line_text(term.viewport_line(0)), "line5");
}

TEST(Term, ScrollbackKeepsTheNewest5000Lines) {
    Term term(8, 2, {});
    for (int i = 0; i < 5100; ++i)
        term.feed(std::to_string(i) + "\r\n");
    EXPECT_EQ(term.history_size(), kScrollbackLines);
    ASSERT_GT(term.history_size(), 0u);
    EXPECT_EQ(line_text(term.history_line(0)), "99");
}

// Rows leaving the top come back at the bottom: whatever they held, a row scrolled in is blank
// in the pen's background, and blanks a program coloured stay with their row into the history.
TEST(Term, RowsScrolledInStartBlank) {
    auto backgrounds = [](const Line& line) {
        std::string out;
        for (const Cell& c : line)
            out +=
                c.bg.kind == CellColor::Kind::Default ? '.' : static_cast<char>('0' + c.bg.index);
        return out;
    };
    {
        Term term(10, 2, {});
        term.feed("abcdefgh\r\nijklmnop\r\nqrstuvwx\r\nxy\r\nz");
        EXPECT_EQ(line_text(term.screen_line(0)), "xy");
        EXPECT_EQ(line_text(term.screen_line(1)), "z");
        ASSERT_EQ(term.history_size(), 3u);
        EXPECT_EQ(line_text(term.history_line(2)), "qrstuvwx");
    }
    {
        Term term(6, 2, {});
        term.feed("\x1b[41m\r\n\r\n\x1b[0m");
        EXPECT_EQ(backgrounds(term.screen_line(1)), "111111");
        term.feed("ab\r\n");
        EXPECT_EQ(backgrounds(term.screen_line(0)), "..1111");
        EXPECT_EQ(backgrounds(term.screen_line(1)), "......");
        term.feed("\r\n");
        EXPECT_EQ(backgrounds(term.history_line(term.history_size() - 1)), "..1111");
        EXPECT_EQ(backgrounds(term.screen_line(1)), "......");
    }
    {
        Term term(6, 2, {});
        term.feed("abc\x1b[44m\x1b[K\x1b[0m\r\n\r\n");
        EXPECT_EQ(line_text(term.history_line(0)), "abc");
        EXPECT_EQ(backgrounds(term.history_line(0)), "...444");
        term.feed("\r\n\r\n");
        EXPECT_EQ(backgrounds(term.screen_line(0)), "......");
        EXPECT_EQ(backgrounds(term.screen_line(1)), "......");
    }
}

TEST(Term, EventsReachTheirCallbacks) {
    std::vector<std::string> titles, writes;
    int bells = 0;
    TermEvents events;
    events.title = [&](std::string t) { titles.push_back(t); };
    events.bell = [&] { ++bells; };
    events.pty_write = [&](std::string b) { writes.push_back(b); };
    Term term(20, 4, events);
    term.feed("\x1b]0;hello\x07\x07\x1b[6n\x1b[?u");
    EXPECT_EQ(titles, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(bells, 1);
    // Cursor position report from the parser, keyboard flags from our own layer.
    EXPECT_EQ(writes, (std::vector<std::string>{"\x1b[1;1R", "\x1b[?0u"}));
}

// CSI s saves the cursor and CSI u brings it back, with the pen, as ESC 7 and ESC 8 do; with left
// and right margins on, CSI s sets those instead.
TEST(Term, CsiSAndUSaveAndRestoreTheCursor) {
    struct Case {
        const char* why;
        std::vector<std::string> pieces;
        const char* screen;
    };
    const Case cases[] = {
        {"the place", {"ab\x1b[s\x1b[2;5Hxy\x1b[uZ"}, "abZ|    xy|"},
        {"saved by ESC 7",
         {"ab\x1b"
          "7\x1b[2;5H\x1b[uZ"},
         "abZ||"},
        {"in pieces", {"ab\x1b[", "s\x1b[2;5Hxy\x1b", "[uZ"}, "abZ|    xy|"},
        {"with arguments, another sequence", {"ab\x1b[1s\x1b[2;5H\x1b[1uZ"}, "ab|    Z|"},
        {"margins instead", {"\x1b[?69hab\x1b[s\x1b[2;5H\x1b[uZ"}, "Zb||"},
    };
    for (const auto& c : cases) {
        Term term(10, 3, {});
        for (const auto& piece : c.pieces)
            term.feed(piece);
        std::string screen;
        for (int row = 0; row < term.lines(); ++row)
            screen += (row ? "|" : "") + line_text(term.screen_line(row));
        EXPECT_EQ(screen, c.screen) << c.why;
    }
    // The colour comes back with the cursor.
    Term term(10, 3, {});
    term.feed("\x1b[31m\x1b[s\x1b[0m\x1b[uX");
    EXPECT_EQ(term.screen_line(0)[0].fg.kind, CellColor::Kind::Indexed);
}

// A question the application answers, read between attributes and text, leaves both as they were
// sent: the text after it is whole and takes the attributes in force.
TEST(Term, TextAfterAQuestionKeepsItsAttributes) {
    Term term(20, 2, {});
    term.feed("\x1b[2m\x1b[?uab\x1b[22mcd");
    Line line = term.screen_line(0);
    EXPECT_EQ(line_text(line), "abcd");
    EXPECT_TRUE(line[0].dim);
    EXPECT_FALSE(line[2].dim);
}

// A program that asks several questions at once reads the answers in the order it asked: the
// ones the application answers (colours, the text area) and the ones the parser answers (the
// cursor position) are not regrouped.
TEST(Term, AnswersComeInTheOrderOfTheQuestions) {
    struct Case {
        const char* input;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"\x1b]4;1;?\x07\x1b[6n", {"colour 1", "\x1b[1;1R"}},
        {"\x1b]11;?\x1b\\\x1b[6n", {"colour 257", "\x1b[1;1R"}},
        {"\x1b[6n\x1b]4;2;?\x07", {"\x1b[1;1R", "colour 2"}},
        {"\x1b[18t\x1b[6n", {"area 18", "\x1b[1;1R"}},
        {"\x1b[?u\x1b[6n\x1b[?u", {"\x1b[?0u", "\x1b[1;1R", "\x1b[?0u"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> answers;
        TermEvents events;
        events.color_query = [&](ColorQuery q) {
            answers.push_back("colour " + std::to_string(q.index));
        };
        events.text_area_query = [&](TextAreaQuery q) {
            answers.push_back("area " + std::to_string(q.kind));
        };
        events.pty_write = [&](std::string b) { answers.push_back(b); };
        Term term(20, 4, events);
        term.feed(c.input);
        EXPECT_EQ(answers, c.answers) << c.input + 1;
    }
}

TEST(Term, PlainPrintingSkipsControlsAndEscapes) {
    Term term(20, 4, {});
    term.print_plain(U"a\tb\n\x1b[31mred\rx\n");
    EXPECT_EQ(line_text(term.screen_line(0)), "a       b");
    EXPECT_EQ(line_text(term.screen_line(1)), "[31mredx");
    EXPECT_EQ(term.screen_line(1)[0].fg.kind, CellColor::Kind::Default);
    EXPECT_EQ(term.cursor().line, 2);
    EXPECT_EQ(term.cursor().column, 0);
}

// Long runs of plain text take a shorter road than the parser's, which must put every cell where
// the parser would: each input is compared with the same bytes fed one at a time, which the
// parser prints itself.
TEST(Term, LongRunsOfTextLandWhereTheParserPutsThem) {
    struct Case {
        const char* why;
        const char* input;
        const char* first_row;
    };
    const Case cases[] = {
        {"plain", "0123456789abcdefghij\r\nnext", "0123456789abcdefghij"},
        {"line drawing in G0", "\x1b(0lqqqqqqqqk\x1b(B plain text",
         "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90 plain text"},
        {"line drawing shifted in", "\x1b)0\x0eqqqqqqqqqq\x0f",
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        {"shifted in inside a title", "\x1b)0\x1b]0;\x0e\x07qqqqqqqqqq",
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        {"shifted in inside a control sequence",
         "\x1b)0\x1b[\x0e"
         "1mqqqqqqqqqq",
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        {"a single shift is for one character", "\x1b*0\x1bNqqqqqqqqqq", "\xe2\x94\x80qqqqqqqqq"},
        {"a full reset gives ASCII back",
         "\x1b(0\x1b"
         "cqqqqqqqqqq",
         "qqqqqqqqqq"},
        {"insert mode", "0123456789abcdef\r\x1b[4hINSERTED>>", "INSERTED>>0123456789abcdef"},
        {"insert mode ends", "0123456789abcdef\r\x1b[4h\x1b[4lOVERWRITE>", "OVERWRITE>abcdef"},
        {"insert mode among other modes", "0123456789abcdef\r\x1b[20;4hOVERWRITE>",
         "OVERWRITE>abcdef"},
        {"insert mode first among other modes", "0123456789abcdef\r\x1b[4;20hINSERTED>>",
         "INSERTED>>0123456789abcdef"},
        {"protected cells survive a selective erase",
         "\x1b[1\"qprotected\x1b[0\"q plain text\x1b[?2K", "protected"},
        {"over the right half of a wide character",
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\r\x1b[Cabcdefghij", " abcdefghij"},
        {"over the left half of a wide character",
         "0123456789\xe4\xb8\xad\xe4\xb8\xad\rabcdefghijk", "abcdefghijk \xe4\xb8\xad"},
        {"over marks",
         "e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81\rabcdefghij",
         "abcdefghij"},
        {"on a double-width line", "\x1b#6abcdefghijklmnopqrstuvwxyz",
         "abcdefghijklmnopqrstuvwxyz"},
        {"up to the right edge", "0123456789012345678901234567890123456789wrapped",
         "0123456789012345678901234567890123456789"},
        {"in origin mode, above the scroll region",
         "\x1b[3;5r\x1b[?6h\x1b"
         "8abcdefghij",
         "abcdefghij"},
        {"with left and right margins", "\x1b[?69h\x1b[3;12s\x1b[1;3Habcdefghijklmnop",
         "  abcdefghijklmnop"},
    };
    auto cells = [](const Term& term) {
        std::string out;
        for (long line = -static_cast<long>(term.history_size()); line < term.lines(); ++line) {
            for (const Cell& c : term.grid_line(line)) {
                for (char32_t ch : c.chars)
                    out += std::to_string(static_cast<uint32_t>(ch)) + ",";
                out += std::to_string(c.width) + (c.bold ? "b" : "") + (c.inverse ? "i" : "") +
                       std::to_string(static_cast<int>(c.fg.kind)) + std::to_string(c.fg.index) +
                       " ";
            }
            out += term.line_wraps(line) ? "+\n" : "\n";
        }
        auto cursor = term.cursor();
        return out + std::to_string(cursor.line) + ":" + std::to_string(cursor.column);
    };
    for (const auto& c : cases) {
        Term whole(40, 3, {});
        whole.feed(c.input);
        EXPECT_EQ(line_text(whole.screen_line(0)), c.first_row) << c.why;
        Term bytewise(40, 3, {});
        for (const char* p = c.input; *p; ++p)
            bytewise.feed(std::string_view(p, 1));
        EXPECT_EQ(cells(whole), cells(bytewise)) << c.why;
    }
}

TEST(Term, ResizeKeepsHistory) {
    Term term(10, 3, {});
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
    const long history = static_cast<long>(kScrollbackLines);
    for (long i = 0; i <= history; ++i)
        term.feed(std::to_string(i) + "\r\n");
    term.start_selection(SelectionKind::Lines, {-history, 0}, Side::Left);
    term.update_selection({-history + 1, 0}, Side::Left);
    ASSERT_EQ(term.selection_text(), "0\n1\n");
    term.feed("x\r\n");
    EXPECT_EQ(term.selection_text(), "1\n");
    term.feed("y\r\n");
    EXPECT_FALSE(term.has_selection());
}

}  // namespace
}  // namespace zephrin::terminal_core

namespace zephrin::terminal_core {
namespace {

std::string wraps_of(const Term& term) {
    std::string out;
    for (long l = -static_cast<long>(term.history_size()); l < term.lines(); ++l)
        out += term.line_wraps(l) ? 'w' : '.';
    return out;
}

// The parser keeps no mark of wrapped rows; ours follows it from where glyphs land.
TEST(Term, RowsThatWrapAreMarked) {
    struct Case {
        const char* why;
        std::vector<std::string> feeds;  // fed one after another
        const char* wraps;               // one mark per history and screen line, oldest first
        const char* text;
    };
    const Case cases[] = {
        {"a long line", {"abcdefghijklmno\r\nxyz"}, "w...", "abcdefghijklmno\nxyz"},
        {"a full line ended by the program", {"abcdefghij\r\nk"}, "....", "abcdefghij\nk"},
        {"the wrap comes after a colour change",
         {"abcdefghi\x1b[31mj\x1b[0mk"},
         "w...",
         "abcdefghijk"},
        {"the wrap comes in the next read", {"abcdefghij", "k"}, "w...", "abcdefghijk"},
        {"a wide character that does not fit",
         {"abcdefghi\xe4\xb8\xad!"},
         "w...",
         "abcdefghi\xe4\xb8\xad!"},
        {"the cursor moved away first", {"abcdefghij\x1b[2;1Hk"}, "....", "abcdefghij\nk"},
        {"a carriage return and line feed after a full row",
         {"abcdefghij\r", "\nk"},
         "....",
         "abcdefghij\nk"},
        {"the last cell written again", {"abcdefghijklm\x1b[1;10HZ"}, "....", "abcdefghiZ\nklm"},
        {"the first cell written again", {"abcdefghijklm\x1b[1;1HZ"}, "w...", "Zbcdefghijklm"},
        {"the row erased", {"abcdefghijklm\x1b[1;1H\x1b[2K"}, "....", "\nklm"},
        {"blanks at the end of a wrapped row stay", {"abcd      efgh"}, "w...", "abcd      efgh"},
        {"a line over three rows", {"0123456789abcdefghijABC"}, "ww..", "0123456789abcdefghijABC"},
        {"wraps scroll into the history",
         {"0123456789abcde\r\n", "0123456789fghij\r\n", "0123456789klmno\r\n"},
         "w.w.w..",
         "0123456789abcde\n0123456789fghij\n0123456789klmno"},
        {"the main screen keeps its wraps under the alternate one",
         {"abcdefghijklm", "\x1b[?1049hxxxxxxxxxxyy\x1b[?1049l"},
         "w...",
         "abcdefghijklm"},
        {"plain printing wraps as well", {}, "w...", "abcdefghijklm"},
    };
    for (const auto& c : cases) {
        Term term(10, 4, {});
        for (const auto& f : c.feeds)
            term.feed(f);
        if (c.feeds.empty())
            term.print_plain(U"abcdefghijklm");
        EXPECT_EQ(wraps_of(term), c.wraps) << c.why;
        std::string text = term.text();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        EXPECT_EQ(text, c.text) << c.why;
    }
}

TEST(Term, WrapsFollowRowsThroughResizes) {
    Term term(10, 4, {});
    term.feed("\r\n\r\nabcdefghijklm");  // rows 2 and 3, the cursor on row 3
    ASSERT_EQ(wraps_of(term), "..w.");
    // Fewer rows push the top ones into the history; more rows bring them back.
    term.resize(10, 2);
    EXPECT_EQ(wraps_of(term), "..w.");
    term.resize(10, 5);
    EXPECT_EQ(wraps_of(term), "..w..");
    EXPECT_EQ(term.text(), "\n\nabcdefghijklm\n");
    // The alternate screen's rows are cut at another width, not laid out again.
    term.feed("\x1b[?1049h0123456789xyz");  // from the cursor, at row 3, column 3
    ASSERT_EQ(wraps_of(term), "...w.");
    term.resize(12, 5);
    EXPECT_EQ(wraps_of(term), ".....");
    EXPECT_EQ(line_text(term.screen_line(3)), "   0123456");
    EXPECT_EQ(line_text(term.screen_line(4)), "789xyz");
}

// Each screen row as its text, with "+" after a row that runs on into the next; history rows
// first, then "|", then the screen's rows down to the last with text.
std::string layout_of(const Term& term) {
    std::string out;
    for (size_t i = 0; i < term.history_size(); ++i)
        out += line_text(term.history_line(i)) +
               (term.line_wraps(i - term.history_size()) ? "+" : "") + " ";
    out += "|";
    int last = -1;
    for (int row = 0; row < term.lines(); ++row)
        if (!line_text(term.screen_line(row)).empty())
            last = row;
    for (int row = 0; row <= last; ++row)
        out += " " + line_text(term.screen_line(row)) + (term.line_wraps(row) ? "+" : "");
    return out;
}

// Another width lays the text out again: the history with the screen, the cursor on the same
// character, and output goes on from there.
TEST(Term, ReflowsTextAtAnotherWidth) {
    struct Case {
        const char* why;
        uint16_t columns, lines;
        const char* input;
        uint16_t to_columns, to_lines;
        const char* layout;
        int cursor_line, cursor_column;
    };
    const Case cases[] = {
        {"a wrapped line narrows", 10, 4, "abcdefghijklmno\r\nxyz", 5, 4,
         "| abcde+ fghij+ klmno xyz", 3, 3},
        {"a wrapped line widens", 5, 4, "abcdefghijklmno\r\nxyz", 20, 4, "| abcdefghijklmno xyz", 1,
         3},
        {"the history joins the screen", 10, 2, "0123456789abcde\r\nxy", 20, 2,
         "| 0123456789abcde xy", 1, 2},
        {"rows pushed off the top go to the history", 10, 3, "0123456789\r\nab\r\ncd", 5, 3,
         "01234+ | 56789 ab cd", 2, 2},
        {"a line ended by the program stays ended", 10, 3, "0123456789\r\nab", 20, 3,
         "| 0123456789 ab", 1, 2},
        {"the cursor's line keeps its rows, cut", 10, 4, "abcdefghijklmno\x1b[1;8H", 5, 4,
         "| abcde+ klmno", 0, 4},
        {"the cursor's line keeps its rows, padded", 5, 4, "xyz\r\nabcdefghijklmno", 8, 4,
         "| xyz abcde+ fghij+ klmno", 3, 4},
        {"a wide character that does not fit starts the next row", 10, 3, "abc\xe4\xb8\xad!\r\n", 4,
         3, "| abc+ \xe4\xb8\xad!", 2, 0},
        {"blank lines between texts stay", 10, 4, "ab\r\n\r\ncd", 4, 4, "| ab  cd", 2, 2},
        {"a run of text over a wide character leaves nothing of it behind", 20, 4,
         "\x1b[1;9H\xe4\xb8\xad\rABCDEFGHI\r\nnext", 9, 4, "| ABCDEFGHI next", 1, 4},
        {"text below the cursor gives way to it", 10, 3, "ab\r\n0123456789abcdefghij\x1b[1;1H", 5,
         3, "| ab 01234+ 56789", 0, 0},
        {"combining marks go with their characters", 10, 4,
         "abcde\xcc\x81"
         "fghijklm\xcc\x88"
         "no\r\nxyz",
         5, 4,
         "| abcde\xcc\x81+ fghij+ klm\xcc\x88"
         "no xyz",
         3, 3},
        {"a cut row keeps the marks it still holds", 10, 4,
         "abc\xcc\x81"
         "def\xcc\x81"
         "ghijklmno\x1b[1;8H",
         5, 4,
         "| abc\xcc\x81"
         "de+ klmno",
         0, 4},
        {"a wide character cut at the edge takes its mark with it", 10, 4,
         "abcd\xe4\xb8\xad\xcc\x81"
         "ghij\x1b[1;8H",
         5, 4, "| abcd", 0, 4},
    };
    for (const auto& c : cases) {
        Term term(c.columns, c.lines, {});
        term.feed(c.input);
        term.resize(c.to_columns, c.to_lines);
        EXPECT_EQ(term.columns(), c.to_columns) << c.why;
        EXPECT_EQ(term.lines(), c.to_lines) << c.why;
        EXPECT_EQ(layout_of(term), c.layout) << c.why;
        EXPECT_EQ(term.cursor().line, c.cursor_line) << c.why;
        EXPECT_EQ(term.cursor().column, c.cursor_column) << c.why;
    }
}

// Combining marks stay on their characters when cells move: characters inserted or deleted
// before them, and part of the width scrolled between left and right margins.
TEST(Term, MarksMoveWithTheirCharacters) {
    struct Case {
        const char* why;
        const char* input;
        const char* screen;
    };
    const Case cases[] = {
        {"characters inserted before it",
         "ae\xcc\x81"
         "b\r\x1b[2@",
         "  ae\xcc\x81"
         "b||"},
        {"a character deleted before it",
         "xae\xcc\x81"
         "b\r\x1b[P",
         "ae\xcc\x81"
         "b||"},
        {"scrolled up between margins",
         "abcdef\r\nghe\xcc\x81"
         "ij\x1b[?69h\x1b[2;5s\x1b[S",
         "ahe\xcc\x81"
         "ijf|g|"},
        {"scrolled down between margins",
         "abe\xcc\x81"
         "def\r\nghijkl\x1b[?69h\x1b[2;5s\x1b[T",
         "a    f|gbe\xcc\x81"
         "del| hijk"},
    };
    for (const auto& c : cases) {
        Term term(10, 3, {});
        term.feed(c.input);
        std::string screen;
        for (int row = 0; row < term.lines(); ++row)
            screen += (row ? "|" : "") + line_text(term.screen_line(row));
        EXPECT_EQ(screen, c.screen) << c.why;
    }
}

// After a resize a shell goes back up the rows its prompt and input took at the old width, clears
// them and writes them again; the bytes below are what bash sends then.
TEST(Term, AShellRedrawsItsWrappedPromptCleanlyAfterAResize) {
    const std::string prompt = "user@host:/some/long/directory/path/here$ echo abc";  // 51
    const std::string redraw = "\r\x1b[K\r\x1b[A\x1b[K\r" + prompt;
    struct Case {
        const char* why;
        uint16_t to_columns;
        const char* layout;
    };
    const Case cases[] = {
        {"narrower", 20, "| out user@host:/some/long+ /directory/path/here+ $ echo abc"},
        {"wider", 40, "| out user@host:/some/long/directory/path/here+ $ echo abc"},
        {"wide enough for one row", 60, "| out user@host:/some/long/directory/path/here$ echo abc"},
    };
    for (const auto& c : cases) {
        Term term(30, 6, {});
        term.feed("out\r\n" + prompt);
        term.resize(c.to_columns, 6);
        term.feed(redraw);
        EXPECT_EQ(layout_of(term), c.layout) << c.why;
    }
}

TEST(Term, ReflowKeepsColoursThePenAndTheNewestHistory) {
    Term term(10, 3, {});
    term.feed("\x1b[31mred\x1b[0m plain text\r\n\x1b[42m");
    term.start_selection(SelectionKind::Lines, {0, 0}, Side::Left);
    term.resize(4, 3);
    EXPECT_EQ(layout_of(term), "red+ plai+ | n te+ xt");
    EXPECT_EQ(term.history_line(0)[0].fg.index, 1);
    EXPECT_EQ(term.history_line(0)[0].fg.kind, CellColor::Kind::Indexed);
    EXPECT_FALSE(term.has_selection());
    // The program's pen is the one it set, and the new rows are blank in the default colours.
    term.feed("X");
    Line row = term.screen_line(2);
    EXPECT_EQ(line_text(row), "X");
    EXPECT_EQ(row[0].bg.kind, CellColor::Kind::Indexed);
    EXPECT_EQ(row[0].bg.index, 2);
    EXPECT_EQ(row[1].bg.kind, CellColor::Kind::Default);

    // More rows than the history holds: the newest stay.
    Term full(20, 2, {});
    for (int i = 0; i < 5000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%05d-abcdefghij\r\n", i);
        full.feed(line);
    }
    full.resize(8, 2);
    ASSERT_EQ(full.history_size(), kScrollbackLines);
    EXPECT_EQ(line_text(full.history_line(0)), "cdefghij");
    EXPECT_EQ(line_text(full.history_line(kScrollbackLines - 1)), "04999-ab");
    EXPECT_TRUE(full.line_wraps(-1));
    EXPECT_EQ(layout_of(full).substr(layout_of(full).find('|')), "| cdefghij");
}

TEST(Term, SelectionsFollowWraps) {
    Term term(10, 4, {});
    term.feed("say hello worldwidewebsite now\r\nnext");
    // Rows: "say hello ", "worldwidew", "ebsite now", "next".
    struct Case {
        const char* why;
        SelectionKind kind;
        GridPoint from, to;
        const char* text;
    };
    const Case cases[] = {
        {"a drag over the wrap has no line break",
         SelectionKind::Simple,
         {0, 4},
         {1, 4},
         "hello world"},
        {"a drag to the next line has one", SelectionKind::Simple, {2, 7}, {3, 1}, "now\nne"},
        {"a word runs on over the wrap",
         SelectionKind::Semantic,
         {1, 3},
         {1, 3},
         "worldwidewebsite"},
        {"a word runs back over the wrap",
         SelectionKind::Semantic,
         {2, 1},
         {2, 1},
         "worldwidewebsite"},
        {"a line is every row it wraps over",
         SelectionKind::Lines,
         {1, 0},
         {1, 0},
         "say hello worldwidewebsite now\n"},
    };
    for (const auto& c : cases) {
        term.start_selection(c.kind, c.from, Side::Left);
        term.update_selection(c.to, c.kind == SelectionKind::Simple ? Side::Right : Side::Left);
        EXPECT_EQ(term.selection_text(), c.text) << c.why;
    }
}

}  // namespace
}  // namespace zephrin::terminal_core
