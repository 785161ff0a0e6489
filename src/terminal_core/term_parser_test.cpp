#include "terminal_core/term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The parser's character decoder used to keep an unfinished UTF-8 sequence across control
// characters and finish it with a later byte, and took U+0080-U+009F for characters joining the
// previous cell: at the first column either moved its cursor left of the row and the next
// character was written outside it. Each case is fed in the pieces given, as reads cut them.
TEST(TermParser, BrokenAndControlCharactersInUtf8StayOnTheScreen) {
    struct Case {
        std::vector<std::string> pieces;
        std::string first_line;  // what row 0 shows afterwards
    };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const Case cases[] = {
        {{"\xc2\x86X"}, "X"},                      // a C1 control at the first column
        {{"ab\xc2\x9fX"}, "abX"},                  // and after text: nothing joins
        {{"\xc2", "\x1b[H\x86X"}, r + "X"},  // cut by a sequence: each part a U+FFFD, both
        {{"\xc2\r\x86X"}, r + "X"},          // at the first column, the X after them
        {{"\xe2\x82", "\xac!"}, "\xe2\x82\xac!"},   // a whole character cut between reads
        {{"\xf0\x9f", "\x98", "\x80"}, "\xf0\x9f\x98\x80"},
        {{"\xff\xc0x"}, r + r + "x"},               // bytes that never start a character
    };
    for (const auto& c : cases) {
        Term term(20, 3, {});
        for (const auto& piece : c.pieces)
            term.feed(piece);
        EXPECT_GE(term.cursor().column, 0) << c.first_line;
        EXPECT_EQ(line_text(term.screen_line(0)), c.first_line);
    }
}

}  // namespace
}  // namespace zephrin::terminal_core
