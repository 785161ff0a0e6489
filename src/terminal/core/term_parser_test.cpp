#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/core/term.h"

namespace zephrin::terminal_core {
namespace {

// A repeat request before anything was printed used to hang the parser for ever; after a
// printed character it repeats that one.
TEST(TermParser, ARepeatRequestBeforeAnyTextRepeatsNothing) {
    for (const char* input : {"\x1b[b", "\x1b[5b",
                              "\x1b"
                              "c\x1b[3b",
                              "\x1b[?1049h\x1b[2b"}) {
        Term term(10, 3, {});
        term.feed(input);
        EXPECT_EQ(term.text(), "\n\n") << input;  // three blank rows
    }
    // After a character: that one, as many times as asked (none asked is once), also when the
    // request comes in pieces.
    struct Case {
        std::vector<std::string> pieces;
        std::string first_line;
    };
    const Case cases[] = {
        {{"x\x1b[3b"}, "xxxx"},        {{"x\x1b[b"}, "xx"},
        {{"x\x1b[0b"}, "xx"},          {{"ab\x1b[1", "2;", "7b"}, "ab" + std::string(8, 'b')},
        {{"y\x1b[31m\x1b[2b"}, "yyy"}, {{"x\x1b[?2b"}, "x"},
        {{"x\x1b[3/b"}, "x"},  // an intermediate byte makes it another sequence
    };
    for (const auto& c : cases) {
        Term term(10, 3, {});
        for (const auto& piece : c.pieces)
            term.feed(piece);
        EXPECT_EQ(line_text(term.screen_line(0)), c.first_line) << c.pieces[0];
    }
    // After a long run of characters beyond ASCII, the last of them.
    std::string run;
    for (int i = 0; i < 33; ++i)
        run += "\xc3\xa9";
    Term wide(100, 3, {});
    wide.feed(run + "\x1b[2b");
    EXPECT_EQ(line_text(wide.screen_line(0)), run + "\xc3\xa9\xc3\xa9");
}

// One sequence may set several private modes; the screen and the mode scanner both take every
// one of them, so the alternate screen they report and the one shown are the same.
TEST(TermParser, ACombinedModeSequenceSetsEveryModeInIt) {
    struct Case {
        const char* on;
        const char* off;
    } cases[] = {
        {"\x1b[?25;1049h", "\x1b[?25;1049l"},
        {"\x1b[?1049;25h", "\x1b[?1049;25l"},
        {"\x1b[?2004;1049;1h", "\x1b[?1;1049;2004l"},
    };
    for (const auto& c : cases) {
        Term term(10, 3, {});
        term.feed("main\x1b[?25l");
        term.feed(c.on);
        EXPECT_TRUE(term.modes().alt_screen) << c.on;
        EXPECT_EQ(line_text(term.screen_line(0)), "") << c.on << ": the alternate screen shows";
        term.feed("alt");
        term.feed(c.off);
        EXPECT_FALSE(term.modes().alt_screen) << c.off;
        EXPECT_EQ(line_text(term.screen_line(0)), "main") << c.off << ": the main screen is back";
    }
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

// A cursor saved before the screen lost rows used to come back below them, and what followed was
// written nowhere.
TEST(TermParser, ACursorRestoredBelowAShrunkScreenComesBackOnIt) {
    const struct {
        const char* save;
        const char* restore;
    } cases[] = {
        {"\x1b[6;3H\x1b"
         "7",
         "\x1b"
         "8"},
        {"\x1b[?1049h\x1b[6;3H\x1b"
         "7",
         "\x1b"
         "8"},
        // Leaving the alternate screen restores the cursor saved on entering it.
        {"\x1b[6;3H\x1b[?1049h", "\x1b[?1049l"},
        {"\x1b[6;3H\x1b[?1048h", "\x1b[?1048l"},
        {"\x1b[6;3H\x1b[s", "\x1b[u"},
    };
    for (const auto& c : cases) {
        Term term(20, 6, {});
        term.feed(c.save);
        term.resize(20, 4);
        term.feed(c.restore);
        EXPECT_EQ(term.cursor().line, 3) << c.save;
        term.feed("X");
        EXPECT_EQ(line_text(term.screen_line(3)), "  X") << c.save;
    }
}

std::string screen_of(const Term& term) {
    std::string out;
    for (int row = 0; row < term.lines(); ++row)
        out += (row ? "|" : "") + line_text(term.screen_line(row));
    return out;
}

// Scroll margins beyond the screen's edges made the parser's scrolling move memory outside the
// screen. They are refused, as invalid margins are; margins within the screen still scroll.
TEST(TermParser, ScrollMarginsBeyondTheScreenAreRefused) {
    for (const char* input : {"\x1b[6r\x1b[S", "\x1b[5;9r\x1b[T", "\x1b[?69h\x1b[20;30s\x1b[@",
                              "\x1b[?69h\x1b[13s\x1b[P", "\x1b[77777777777777777777r\x1b[S"}) {
        Term term(12, 4, {});
        term.feed("top\r\n");
        term.feed(input);
        term.feed("\x1b[4;1Hok");
        EXPECT_NE(term.text().find("top"), std::string::npos) << input;
        EXPECT_EQ(line_text(term.screen_line(3)), "ok") << input;
    }
    // A bottom margin past the screen's end is taken as its end, as a terminal does; margins
    // with no row between them after that are refused.
    const std::pair<const char*, const char*> clamped[] = {
        {"\x1b[2;9r", "a|c|d|e"},
        {"\x1b[1;5r", "b|c|d|e"},
        {"\x1b[;12r", "b|c|d|e"},
        {"\x1b[2r", "a|c|d|e"},          // a top margin alone
        {"\x1b[2;3r\x1b[r", "b|c|d|e"},  // margins left out again: the whole screen
        // nothing left between the margins: refused
        {"\x1b[4;9r", "b|c|d|e"},
        {"\x1b[5;9r", "b|c|d|e"}};
    for (const auto& [margins, screen] : clamped) {
        Term term(12, 4, {});
        term.feed("a\r\nb\r\nc\r\nd");
        term.feed(margins);
        term.feed("\x1b[4;1H\ne");
        EXPECT_EQ(screen_of(term), screen) << margins + 1;
    }
    Term term(12, 4, {});
    term.feed("a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[S");
    EXPECT_EQ(term.text(), "a\nc\n\nd");
}

// What follows a sequence a shrink cut (an erase, an insert, text) used to reach the parser with
// its cursor still above the screen, and an erase there wrote outside the screen's rows. The
// sequence is begun again at the new size, so it still acts; one too long to keep is left out.
TEST(TermParser, ASequenceCutByAShrinkActsOnTheScreen) {
    struct Case {
        std::string pending, rest;
        const char* screen;
    };
    const Case cases[] = {
        {"\x1b[", "K", "|d|e|f"},
        {"\x1b[", "K\x1b[2K\x1b[J", "|||"},
        {"\x1b[", "4hX\x1b[1K", "|d|e|f"},
        {"\x1b[", "LZ", "Z|c|d|e"},
        {"\x1b[1", ";3HY", "c Y|d|e|f"},
        {"\x1b", "[XW", "W|d|e|f"},
        {"\x1b[" + std::string(70, '1'), "1Kq", "q|d|e|f"},
    };
    for (const auto& c : cases) {
        Term term(20, 6, {});
        term.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\x1b[1;1H");
        term.feed(c.pending);
        term.resize(13, 4);
        term.feed(c.rest);
        EXPECT_EQ(term.history_size(), 2u) << c.rest;
        EXPECT_EQ(screen_of(term), c.screen) << c.rest;
    }
}

// The parser keeps the cursor it saved at the size it had then: restoring it after a shrink put
// the cursor below the screen, where text went nowhere and an erase wrote outside the rows.
TEST(TermParser, ACursorSavedBeforeAShrinkIsRestoredOnTheScreen) {
    using namespace std::string_literals;
    // What the parser skips inside an escape (bytes above ASCII, DEL, NUL) does not hide one.
    const std::string restores[] = {
        "\x1b"
        "8"s,
        "\x1b\xaa"
        "8"s,
        "\x1b\x7f\x00"
        "8"s,
        "\x1b[?1048l"s, "\x1b[?1049l"s};
    for (const std::string& restore : restores) {
        Term term(20, 6, {});
        const std::string save = restore[2] == '?' ? std::string(restore).replace(7, 1, "h")
                                                   : "\x1b"
                                                     "7";
        term.feed("\x1b[6;15H" + save + "\x1b[H");
        term.resize(13, 4);
        term.feed(restore + "\x1b[KX");
        const auto cursor = term.cursor();
        EXPECT_LT(cursor.line, term.lines()) << restore;
        EXPECT_LE(cursor.column, term.columns()) << restore;
        EXPECT_NE(screen_of(term).find('X'), std::string::npos) << restore;
    }
}

// The parser keeps a scroll region's top through a shrink; scrolling a region that starts below
// the last row moved a negative number of cells. After a shrink the region is the whole screen.
TEST(TermParser, AScrollRegionIsTheWholeScreenAfterAShrink) {
    struct Case {
        const char* region;
        uint16_t columns;     // 20 keeps the width; 13 lays the text out again
        const char* pending;  // an unfinished sequence or string when the screen shrinks
        const char* rest;
    };
    const Case cases[] = {
        {"\x1b[6r", 20, "", "\n\n\ny"},
        {"\x1b[6r", 13, "", "\n\n\ny"},
        {"\x1b[5;6r", 20, "", "\x1b[L\x1b[M\x1b[Sy"},
        {"\x1b[6r", 20, "\x1b[", "T\n\n\ny"},
        {"\x1b[6r", 20, "\x1b]2;title", "\x07\n\n\ny"},
        {"\x1b[6r", 20, "\x1b]2;title", "\x1b[S\n\n\ny"},
    };
    for (const auto& c : cases) {
        Term term(20, 6, {});
        term.feed(std::string(c.region) + "\x1b[6;1Hx" + c.pending);
        term.resize(c.columns, 4);
        term.feed(c.rest);
        EXPECT_NE(screen_of(term).find('y'), std::string::npos) << c.region << c.rest;
        EXPECT_LT(term.cursor().line, 4) << c.region << c.rest;
    }
}

// Strings (titles, device controls) end at BEL, CAN, SUB or an escape, and what comes after them
// is text again; a title keeps its characters.
TEST(TermParser, StringsEndWhereTheParserEndsThem) {
    struct Case {
        const char* input;
        const char* title;
        const char* screen;
    };
    const Case cases[] = {
        {"\x1b]0;caf\xc3\xa9\x07ok", "caf\xc3\xa9", "ok||"},
        {"\x1b]2;t\x1b\\ok", "t", "ok||"},
        {"\x1b]2;t\x18ok", "", "ok||"},
        {"\x1b]2;a\nb\x07ok", "ab", "|ok|"},  // control characters act inside it
        {"\x1bPq#0\x1b[31mok", "", "ok||"},
    };
    for (const auto& c : cases) {
        std::string title;
        TermEvents events;
        events.title = [&](std::string t) { title = std::move(t); };
        Term term(10, 3, events);
        term.feed(c.input);
        EXPECT_EQ(title, c.title) << c.input;
        EXPECT_EQ(screen_of(term), c.screen) << c.input;
    }
    // A shrink inside a string: the sequence that ends it acts on the screen.
    Term term(20, 6, {});
    term.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\x1b[1;1H\x1b]2;title");
    term.resize(13, 4);
    term.feed("\x1b[KX");
    EXPECT_EQ(screen_of(term), "X|d|e|f");
}

// The parser repeats a zero-width mark with nothing before it for ever; other characters repeat.
TEST(TermParser, ARepeatOfALoneMarkEnds) {
    struct Case {
        const char* input;
        const char* top_row;
    };
    const Case cases[] = {
        {"\xcc\xa2\x1b[3b", "\xcc\xa2"},
        {"ab\r\xcc\xa2\r\x1b[3b",
         "\xcc\xa2"
         "b"},
        {"\x1b[31m\xcc\xa2\xcc\xa3\x1b[2b", "\xcc\xa2\xcc\xa3"},
        {"a\xcc\xa2\x1b[2b",
         "a\xcc\xa2"
         "a\xcc\xa2"
         "a\xcc\xa2"},
        {"\r\xe2\x94\x80\x1b[2b", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        {"\xcc\xa2x\x1b[2b", "xxx"},  // the mark took no room: x is written over it
    };
    for (const auto& c : cases) {
        Term term(10, 2, {});
        term.feed(c.input);
        EXPECT_EQ(line_text(term.screen_line(0)), c.top_row) << c.input;
    }
    // The parser's own repeat of a wide character broke its rows once they wrapped.
    for (const char* input :
         {"\xe4\xa6\x97\x1b[20b", "\xe4\xa6\x97\xcc\x81\x1b[400b", "\xe4\xa6\x97\x1b[77944273;b"}) {
        Term term(13, 4, {});
        term.feed(input);
        EXPECT_EQ(line_text(term.screen_line(3)).substr(0, 3), "\xe4\xa6\x97") << input;
    }
    // Nor did it end on a character with a mark at the right edge without wrapping.
    Term edge(10, 2, {});
    edge.feed("\x1b[?7labcdefghij\xcc\x81\x1b[b\x1b[3b");
    EXPECT_EQ(line_text(edge.screen_line(0)), "abcdefghij\xcc\x81");
    Term repeated(10, 2, {});
    repeated.feed("\xe4\xb8\xad\x1b[2bx");
    EXPECT_EQ(line_text(repeated.screen_line(0)),
              "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"
              "x");
    // What a resize hands the parser stands between a character and a mark cut from it.
    Term term(10, 2, {});
    term.feed("h\xdc\x91\xdc");
    term.resize(8, 2);
    term.feed("\x91\x1b[b");
    EXPECT_EQ(line_text(term.screen_line(0)).substr(0, 1), "h");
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
        {{"\xc2", "\x1b[H\x86X"}, r + "X"},        // cut by a sequence: each part a U+FFFD, both
        {{"\xc2\r\x86X"}, r + "X"},                // at the first column, the X after them
        {{"\xe2\x82", "\xac!"}, "\xe2\x82\xac!"},  // a whole character cut between reads
        {{"\xf0\x9f", "\x98", "\x80"}, "\xf0\x9f\x98\x80"},
        {{"\xff\xc0x"}, r + r + "x"},  // bytes that never start a character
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
