#include "terminal_core/term.h"

#include <gtest/gtest.h>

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

TEST(Term, ScrollbackAndDisplayOffset) {
    Term term(10, 2, {});
    for (int i = 0; i < 5; ++i)
        term.feed("line" + std::to_string(i) + "\r\n");
    // Screen: line4 and an empty line; history: line0..line3.
    ASSERT_EQ(term.scrollback().size(), 4u);
    EXPECT_EQ(line_text(term.viewport_line(0)), "line4");
    term.scroll_display(2);
    EXPECT_EQ(line_text(term.viewport_line(0)), "line2");
    // New output keeps a scrolled-back view on the same text.
    term.feed("line5\r\n");
    EXPECT_EQ(line_text(term.viewport_line(0)), "line2");
    term.scroll_display(100);
    EXPECT_EQ(term.display_offset(), term.scrollback().size());
    term.scroll_to_bottom();
    EXPECT_EQ(line_text(term.viewport_line(0)), "line5");
}

TEST(Term, ScrollbackKeepsTheNewest5000Lines) {
    Term term(8, 2, {});
    for (int i = 0; i < 5100; ++i)
        term.feed(std::to_string(i) + "\r\n");
    EXPECT_EQ(term.scrollback().size(), kScrollbackLines);
    ASSERT_FALSE(term.scrollback().empty());
    EXPECT_EQ(line_text(term.scrollback().front()), "99");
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

TEST(Term, PlainPrintingSkipsControlsAndEscapes) {
    Term term(20, 4, {});
    term.print_plain(U"a\tb\n\x1b[31mred\rx\n");
    EXPECT_EQ(line_text(term.screen_line(0)), "a       b");
    EXPECT_EQ(line_text(term.screen_line(1)), "[31mredx");
    EXPECT_EQ(term.screen_line(1)[0].fg.kind, CellColor::Kind::Default);
    EXPECT_EQ(term.cursor().line, 2);
    EXPECT_EQ(term.cursor().column, 0);
}

TEST(Term, ResizeKeepsHistory) {
    Term term(10, 3, {});
    term.feed("one\r\ntwo\r\nthree\r\nfour\r\n");
    term.resize(10, 5);
    EXPECT_EQ(term.lines(), 5);
    EXPECT_NE(term.text().find("one\ntwo\nthree\nfour"), std::string::npos) << term.text();
}

}  // namespace
}  // namespace zephrin::terminal_core
