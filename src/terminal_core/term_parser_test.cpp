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
