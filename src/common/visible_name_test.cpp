/*
 * Checks both escaping filters with tables of input and expected text, covering each kind of
 * control, ordinary text and broken UTF-8. The message filter's table also serves the detector,
 * which has to agree with it on every row.
 */
#include "common/visible_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephrin::common {
namespace {

// A name reads as the characters it holds: nothing in it can reorder, hide or break the text.
TEST(VisibleName, ControlAndBidirectionalCharactersAreShownAsEscapes) {
    // The names are `std::string` so that one can hold a NUL: that row passes its length of 5,
    // since a bare literal would end at "nul".
    struct Case {
        std::string name;
        std::string shown;
        const char* why;
    };
    // A doubled backslash in the second column is one backslash on screen, while a single one
    // before `u` or `x` makes the character itself.
    const std::vector<Case> cases = {
        {"report.txt", "report.txt", "a plain name is unchanged"},
        {"résumé 日本.md", "résumé 日本.md", "letters of any script are unchanged"},
        {"a b\\c", "a b\\c", "spaces and backslashes are unchanged"},
        {"exe\u202Etxt.live", "exe\\u{202E}txt.live", "a right-to-left override"},
        {"new\nfile.txt", "new\\nfile.txt", "a newline"},
        {"a\rb\tc", "a\\rb\\tc", "a carriage return and a tab"},
        {std::string("nul\0x", 5), "nul\\u{0000}x", "a NUL"},
        {"esc\x1b[31m", "esc\\u{001B}[31m", "an escape that a terminal would read"},
        {"del\x7f", "del\\u{007F}", "DEL"},
        {"c1\u0085", "c1\\u{0085}", "a C1 control (next line)"},
        {"x\u2028y\u2029z", "x\\u{2028}y\\u{2029}z", "line and paragraph separators"},
        {"\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{061C}", "implicit marks and the Arabic mark"},
        {"\u202A\u202B\u202C\u202D", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}",
         "embeddings and the other override"},
        {"\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}", "isolates"},
        {"\u200D\u00AD", "\u200D\u00AD", "joiners and soft hyphens are no controls"},
        {"bad\xff\xfe.txt", "bad\xff\xfe.txt", "bad UTF-8 passes through as it was"},
        {"\xe2\x80", "\xe2\x80", "a cut-off sequence passes through"},
        {"", "", "the empty name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible_name(c.name), c.shown) << c.why;
}

// A message keeps its own line breaks and tabs; only what would reorder the text around it is
// shown as an escape, and a text holds a bidirectional control exactly when one is escaped.
TEST(BidiControlsVisible, OnlyBidirectionalControlsAreShownAsEscapes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // The row that starts with U+2065 holds neighbours of the bidirectional ranges, such as U+2065
    // just before U+2066 and U+202F just after U+202E, so a range one too wide fails. Its U+2029
    // is escaped in a name but stays in a message.
    const std::vector<Case> cases = {
        {"line one\n\tline two\r\n", "line one\n\tline two\r\n"},
        {"Open invoice\u202Efdp.exe", "Open invoice\\u{202E}fdp.exe"},
        {"\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{061C}"},
        {"a\u061Cb", "a\\u{061C}b"},
        {"\u202A\u202B\u202C\u202D", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        {"\u2065\u206A\u2029\u2010\u202F\u200D \u0600\u061B",
         "\u2065\u206A\u2029\u2010\u202F\u200D \u0600\u061B"},
        {"bad\xff\xe2\x80", "bad\xff\xe2\x80"},
        {"\xe2\x80\xae", "\\u{202E}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bidi_controls_visible(c.text), c.shown) << c.text;
        // The expected answer comes from the row itself: a text that was changed held a control,
        // an unchanged one held none.
        EXPECT_EQ(has_bidi_control(c.text), c.shown != c.text) << c.text;
    }
    // The stray 0xE2 is also the first byte of the control that follows. A decoder that took more
    // than the bad byte would swallow the start of U+202E and miss it.
    EXPECT_TRUE(has_bidi_control("\xe2\u202E"));
}

}  // namespace
}  // namespace zephrin::common
