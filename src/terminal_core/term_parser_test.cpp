#include "terminal_core/term.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zephrin::terminal_core
