/*
 * Feeds escape sequences to ModeScanner and checks the flags, colour overrides and answers that
 * come of them. Recorder's sink callbacks append queries and replies to vectors in arrival order,
 * while modes and overrides are read from the scanner itself. Within a test the state carries over
 * from one feed to the next, so later expectations depend on the earlier sequences.
 */
#include "terminal/core/term_modes.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_core {
namespace {

struct Recorder;
void feed_all(Recorder& r, std::string_view bytes);

struct Recorder {
    std::vector<ColorQuery> colors;
    std::vector<TextAreaQuery> areas;
    std::vector<std::string> replies;
    // The callbacks capture this, so a Recorder must stay where it was built: a copy's scanner
    // would go on appending to the first one's vectors.
    ModeScanner scanner{ModeScanner::Sink{[this](ColorQuery q) { colors.push_back(q); },
                                          [this](TextAreaQuery q) { areas.push_back(q); },
                                          [this](std::string r) { replies.push_back(r); }}};
    void feed(std::string_view bytes) { feed_all(*this, bytes); }
};

void feed_all(Recorder& r, std::string_view bytes) {
    // One call may stop early, after a sequence that asked the sink for something: of
    // "\x1b[18t\x1b[14t" the first takes 5 bytes. The loop hands over the rest, and ends only if
    // each call takes at least one byte.
    while (!bytes.empty())
        bytes.remove_prefix(r.scanner.feed(bytes));
}

// Each mode the key, mouse and paste encoders read follows its set and reset sequence.
TEST(TermModes, ModesFollowTheirSequences) {
    struct Case {
        const char* bytes;
        bool TermModes::*mode;
    };
    Case cases[] = {
        {"\x1b[?1h", &TermModes::app_cursor},          {"\x1b[20h", &TermModes::line_feed_newline},
        {"\x1b[?1000h", &TermModes::mouse_click},      {"\x1b[?1002h", &TermModes::mouse_drag},
        {"\x1b[?1003h", &TermModes::mouse_motion},     {"\x1b[?1004h", &TermModes::focus_reports},
        {"\x1b[?1005h", &TermModes::utf8_mouse},       {"\x1b[?1006h", &TermModes::sgr_mouse},
        {"\x1b[?1007h", &TermModes::alternate_scroll}, {"\x1b[?1049h", &TermModes::alt_screen},
        {"\x1b[?2004h", &TermModes::bracketed_paste},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.feed(c.bytes);
        // The + 1 skips the escape byte, which would garble the failure message.
        EXPECT_TRUE(r.scanner.modes().*c.mode) << c.bytes + 1;
        std::string off = c.bytes;
        // Set and reset differ only in the final byte: "\x1b[?1h" becomes "\x1b[?1l".
        off.back() = 'l';
        r.feed(off);
        EXPECT_FALSE(r.scanner.modes().*c.mode) << off.c_str() + 1;
    }
    // Several modes at once, a sequence split across reads, and a hard reset.
    Recorder r;
    r.feed("\x1b[?10");
    r.feed("06;2004h");
    EXPECT_TRUE(r.scanner.modes().sgr_mouse);
    EXPECT_TRUE(r.scanner.modes().bracketed_paste);
    EXPECT_FALSE(r.scanner.modes().line_feed_newline) << "private 20 is not ANSI 20";
    r.feed("\x1b[>20h\x1b[=20h");
    EXPECT_FALSE(r.scanner.modes().line_feed_newline) << "nor is 20 after another leader";
    // A control character inside a sequence acts at once, and the sequence goes on.
    r.feed("\x1b[?10\r07h");
    // Without the carriage return the parameter reads 1007.
    EXPECT_TRUE(r.scanner.modes().alternate_scroll);
    // CAN and SUB end it: what follows is text.
    r.feed(
        "\x1b[?10\x18"
        "04h\x1b[?10\x1a"
        "03h");
    // Had the digits survived the cut, 10 and 04 would have joined to 1004, and 10 and 03 to 1003.
    EXPECT_FALSE(r.scanner.modes().focus_reports);
    EXPECT_FALSE(r.scanner.modes().mouse_motion);
    r.feed(
        "\x1b"
        "c");
    // Three flags set above were still on before this reset.
    EXPECT_EQ(r.scanner.modes(), TermModes{});
}

// In UTF-8 the byte 0x9B only continues a character: "乛" (E4 B9 9B) followed by text that
// looks like the rest of a control sequence sets nothing.
TEST(TermModes, ContinuationBytesAreNoControls) {
    ModeScanner scanner({});
    scanner.feed("\xe4\xb9\x9b?2004h \xe4\xb9\x9b?1049h");
    EXPECT_FALSE(scanner.modes().bracketed_paste);
    EXPECT_FALSE(scanner.modes().alt_screen);
}

TEST(TermModes, KeyboardProtocolStack) {
    Recorder r;
    r.feed("\x1b[>1u");
    EXPECT_EQ(r.scanner.modes().keyboard_flags, 1);
    r.feed("\x1b[>31u");
    EXPECT_EQ(r.scanner.modes().keyboard_flags, 31);
    r.feed("\x1b[?u");
    EXPECT_EQ(r.replies, (std::vector<std::string>{"\x1b[?31u"}));
    // Popping drops 31 and brings back the 1 pushed before it.
    r.feed("\x1b[<u");
    EXPECT_EQ(r.scanner.modes().keyboard_flags, 1);
    // Mode 2 adds bits to the current entry: 1 | 4 = 5. Mode 3 below removes them: 5 without 1 is
    // 4.
    r.feed("\x1b[=4;2u");
    EXPECT_EQ(r.scanner.modes().keyboard_flags, 5);
    r.feed("\x1b[=1;3u");
    EXPECT_EQ(r.scanner.modes().keyboard_flags, 4);
    // Asking for more pops than there are entries empties the stack and leaves the flags at 0.
    r.feed("\x1b[<5u");
    EXPECT_EQ(r.scanner.modes().keyboard_flags, 0);
}

TEST(TermModes, ColourOverridesAndQueries) {
    Recorder r;
    r.feed("\x1b]4;1;rgb:ff/00/80\x07");
    EXPECT_EQ(r.scanner.color_overrides()[1], (Rgb{0xff, 0x00, 0x80}));
    r.feed("\x1b]11;#102030\x1b\\");
    EXPECT_EQ(r.scanner.color_overrides()[257], (Rgb{0x10, 0x20, 0x30}));
    // One OSC 4 may hold several index and value pairs: 2 is set here, and 3 is asked for.
    r.feed("\x1b]4;2;rgb:ffff/8080/0000;3;?\x07");
    EXPECT_EQ(r.scanner.color_overrides()[2], (Rgb{0xff, 0x80, 0x00}));
    ASSERT_EQ(r.colors.size(), 1u);
    EXPECT_EQ(r.colors[0].index, 3);
    // Each byte is doubled to four digits, E5 to e5e5, and the answer ends in BEL as the question
    // did.
    EXPECT_EQ(r.colors[0].reply(Rgb{0xE5, 0x7F, 0x84}), "\x1b]4;3;rgb:e5e5/7f7f/8484\x07");
    // Each further value moves on to the next colour, so the second question mark asks for the
    // background, as OSC 11 would.
    r.feed("\x1b]10;?;?\x1b\\");
    ASSERT_EQ(r.colors.size(), 3u);
    EXPECT_EQ(r.colors[1].index, 256);
    EXPECT_EQ(r.colors[2].index, 257);
    EXPECT_EQ(r.colors[2].reply(Rgb{0x0F, 0x0F, 0x0F}), "\x1b]11;rgb:0f0f/0f0f/0f0f\x1b\\");
    r.feed("\x1b]104;1\x07\x1b]111\x07");
    EXPECT_FALSE(r.scanner.color_overrides()[1]);
    EXPECT_TRUE(r.scanner.color_overrides()[2]);
    EXPECT_FALSE(r.scanner.color_overrides()[257]);
}

TEST(TermModes, TextAreaQueries) {
    Recorder r;
    // The last sequence has the form of an answer, not a question, so three queries are expected
    // from four sequences.
    r.feed("\x1b[18t\x1b[14t\x1b[16t\x1b[8;1;1t");
    ASSERT_EQ(r.areas.size(), 3u);
    EXPECT_EQ(r.areas[0].reply(24, 80, 9, 20), "\x1b[8;24;80t");
    // Height comes first: 24 * 20 = 480, then 80 * 9 = 720.
    EXPECT_EQ(r.areas[1].reply(24, 80, 9, 20), "\x1b[4;480;720t");
    EXPECT_EQ(r.areas[2].reply(24, 80, 9, 20), "\x1b[6;20;9t");
}

TEST(TermModes, ColourSpecs) {
    // A single digit is scaled to the full range: 8 of 15 gives 136 of 255.
    EXPECT_EQ(parse_color_spec("rgb:f/8/0"), (Rgb{255, 136, 0}));
    EXPECT_EQ(parse_color_spec("#fff"), (Rgb{255, 255, 255}));
    EXPECT_EQ(parse_color_spec("rgb:00/80/ff"), (Rgb{0, 128, 255}));
    EXPECT_EQ(parse_color_spec("#000"), (Rgb{0, 0, 0}));
    EXPECT_FALSE(parse_color_spec("rgb:zz/00/00"));
    EXPECT_FALSE(parse_color_spec("red"));
    EXPECT_FALSE(parse_color_spec("rgb:12345/0/0"));
}

}  // namespace
}  // namespace zephrin::terminal_core
