#include "terminal_core/term.h"

#include <gtest/gtest.h>

#include <string>

namespace zephrin::terminal_core {
namespace {

// A repeat request before anything was printed used to hang the parser for ever; after a
// printed character it repeats that one.
TEST(TermParser, ARepeatRequestBeforeAnyTextRepeatsNothing) {
    for (const char* input : {"\x1b[b", "\x1b[5b", "\x1b" "c\x1b[3b", "\x1b[?1049h\x1b[2b"}) {
        Term term(10, 3, {});
        term.feed(input);
        EXPECT_EQ(term.text(), "\n\n") << input;  // three blank rows
    }
    Term term(10, 3, {});
    term.feed("x\x1b[3b");
    EXPECT_EQ(line_text(term.screen_line(0)), "xxxx");
}

// Shrinking the screen pushes the rows above the last written one into the history, even when
// the cursor sits above them: the cursor used to be left above the screen, and the next character
// was written outside the screen's rows.
TEST(TermParser, ShrinkingKeepsTheCursorOnTheScreen) {
    for (const char* move : {"\x1b[H", "\x1b[2;4H", "\x1b[6;1H\x1b[H"}) {
        Term term(20, 6, {});
        term.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix");
        term.feed(move);
        term.resize(13, 4);
        auto cursor = term.cursor();
        EXPECT_GE(cursor.line, 0) << move;
        EXPECT_LT(cursor.line, term.lines()) << move;
        EXPECT_LT(cursor.column, term.columns()) << move;
        term.feed("X");
        EXPECT_NE(term.text().find('X'), std::string::npos) << move;
        term.resize(20, 2);
        cursor = term.cursor();
        EXPECT_GE(cursor.line, 0) << move;
        EXPECT_LT(cursor.line, term.lines()) << move;
    }
    // The same width with fewer rows, and a shrink in the middle of a control sequence: the
    // characters after it still land on the screen.
    for (const char* pending : {"", "\x1b[", "\x1b[12;"}) {
        Term term(20, 6, {});
        term.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\x1b[H");
        term.feed(pending);
        term.resize(20, 3);
        EXPECT_EQ(term.cursor().line, 0) << pending;
        term.feed(*pending ? "mX" : "X");
        EXPECT_EQ(line_text(term.screen_line(0)).substr(0, 1), "X") << pending;
    }
}

// The parser keeps 16 arguments and used to write past them: more separators than that crashed
// the whole application. A sequence cut between reads is counted as one.
TEST(TermParser, ControlSequencesWithTooManyArgumentsAreSafe) {
    std::string many = "\x1b[" + std::string(40, ';') + "m";
    std::string colons = "\x1b[" + std::string(40, ':') + "m";
    for (const std::string& input : {many, colons}) {
        Term term(10, 3, {});
        term.feed(input.substr(0, 9));
        term.feed(input.substr(9));
        term.feed("ok");
        EXPECT_EQ(line_text(term.screen_line(0)), "ok");
    }
    // Within the limit, the arguments still reach the parser: the 16th selects red.
    Term term(10, 3, {});
    term.feed("\x1b[" + std::string(15, ';') + "31mR");
    EXPECT_EQ(term.screen_line(0)[0].fg.kind, CellColor::Kind::Indexed);
    EXPECT_EQ(term.screen_line(0)[0].fg.index, 1);
}

}  // namespace
}  // namespace zephrin::terminal_core
