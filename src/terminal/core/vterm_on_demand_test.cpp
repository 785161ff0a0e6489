#include <gtest/gtest.h>

#include "base/testing/mapped.h"
#include "terminal/core/term.h"
#include "terminal/core/vterm_library.h"

namespace zephrin::terminal_core {
namespace {

using zephrin::testing::maps_library;

// The library is mapped by the first terminal, and the terminal parses through it: a colour, a
// cursor move and a wide character come out as the parser reads them.
TEST(VtermOnDemand, TheLibraryComesWithTheFirstTerminal) {
    const bool before = maps_library("libvterm.so");
    ASSERT_TRUE(load_terminal_library().ok());
    if (!before) {
        EXPECT_TRUE(maps_library("libvterm.so"));
    }
    Term term(10, 3, {});
    term.feed("a\x1b[31mb\x1b[2;3Hc\xe4\xb8\xad");
    EXPECT_EQ(line_text(term.screen_line(0)), "ab");
    EXPECT_EQ(term.screen_line(0)[1].fg.kind, CellColor::Kind::Indexed);
    EXPECT_EQ(line_text(term.screen_line(1)), "  c\xe4\xb8\xad");
    EXPECT_EQ(term.cursor().column, 5);
    // A second load gives the first one's outcome.
    EXPECT_TRUE(load_terminal_library().ok());
}

}  // namespace
}  // namespace zephrin::terminal_core
