/*
 * Compares the exact bytes produced for keystrokes and mouse events. The key tests are tables
 * whose rows go through the bytes helper, first with no keyboard flags, where only the cursor and
 * new line modes matter, then with flag combinations of the keyboard protocol. An expected nullopt
 * means that the key produces no bytes. Mouse reports are checked one by one in the SGR, UTF-8 and
 * single-byte forms.
 */
#include "terminal/view/terminal_keys.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_view {
namespace {

using terminal_core::TermModes;

// The modifiers come before the text here, the reverse of TermKeystroke's field order, because
// most rows need no text.
TermKeystroke key(std::string name, TermModifiers m = {}, std::optional<std::string> text = {}) {
    return TermKeystroke{std::move(name), std::move(text), m};
}
// The values are positional, in the order control, alt, shift, command.
constexpr TermModifiers kCtrl{true, false, false, false};
constexpr TermModifiers kAlt{false, true, false, false};
constexpr TermModifiers kShift{false, false, true, false};
constexpr TermModifiers kCmd{false, false, false, true};

TermModes with(uint8_t flags) {
    TermModes m;
    m.keyboard_flags = flags;
    return m;
}

std::optional<std::string> bytes(const TermKeystroke& k, TermModes modes = {},
                                 KeyEventKind kind = KeyEventKind::Press) {
    return terminal_key_bytes(k, modes, kind);
}

TEST(TerminalKeys, LegacyEncoding) {
    // The two modes are set in separate objects, so a row shows the effect of one of them alone.
    TermModes app;
    app.app_cursor = true;
    TermModes newline;
    newline.line_feed_newline = true;
    struct Case {
        const char* why;
        TermKeystroke k;
        TermModes modes;
        std::optional<std::string> expected;
    };
    // Some literals are split after \x1b because a hex escape would take a following a or b as
    // another digit. Strings holding a zero byte are built with an explicit length, since
    // conversion from a plain literal would stop at it.
    std::vector<Case> cases = {
        {"up", key("up"), {}, "\x1b[A"},
        {"up, application cursor", key("up"), app, "\x1bOA"},
        {"ctrl+up", key("up", kCtrl), app, "\x1b[1;5A"},
        {"alt+left is word left",
         key("left", kAlt),
         {},
         "\x1b"
         "b"},
        {"alt+shift+left", key("left", {false, true, true, false}), {}, "\x1b[1;4D"},
        {"platform+left", key("left", kCmd), {}, "\x01"},
        {"platform+backspace", key("backspace", kCmd), {}, "\x15"},
        {"platform+k", key("k", kCmd), {}, std::nullopt},
        {"ctrl+space", key("space", kCtrl), {}, std::string(1, '\0')},
        {"ctrl+alt+space", key("space", {true, true, false, false}), {}, std::string("\x1b\0", 2)},
        {"alt+space", key("space", kAlt), {}, std::nullopt},
        {"ctrl+/", key("/", kCtrl), {}, "\x1f"},
        {"ctrl+-", key("-", kCtrl), {}, "\x1f"},
        {"ctrl+2", key("2", kCtrl), {}, std::string(1, '\0')},
        {"ctrl+@", key("@", kCtrl), {}, std::string(1, '\0')},
        {"ctrl+e acute", key("\xc3\xa9", kCtrl), {}, std::nullopt},
        {"ctrl+C", key("C", kCtrl), {}, "\x03"},
        {"enter", key("enter"), {}, "\r"},
        {"enter, new line mode", key("enter"), newline, "\r\n"},
        {"alt+enter", key("enter", kAlt), {}, "\x1b\r"},
        {"alt+backspace", key("backspace", kAlt), {}, "\x1b\x7f"},
        {"shift+tab", key("tab", kShift), {}, "\x1b[Z"},
        {"f1", key("f1"), {}, "\x1bOP"},
        {"shift+f1", key("f1", kShift), {}, "\x1b[1;2P"},
        {"f5", key("f5"), {}, "\x1b[15~"},
        {"ctrl+delete", key("delete", kCtrl), {}, "\x1b[3;5~"},
        {"alt+shift+a uses the key name",
         key("a", {false, true, true, false}, "A"),
         {},
         "\x1b"
         "a"},
        {"plain letter is typed text", key("a", {}, "a"), {}, std::nullopt},
        {"f13 has no code", key("f13"), {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytes(c.k, c.modes), c.expected) << c.why;
    // Control+a has a byte on press, so the empty result here comes from the release alone.
    EXPECT_EQ(bytes(key("a", kCtrl), {}, KeyEventKind::Release), std::nullopt);
}

TEST(TerminalKeys, KeyboardProtocol) {
    struct Case {
        const char* why;
        TermKeystroke k;
        uint8_t flags;
        KeyEventKind kind;
        std::optional<std::string> expected;
    };
    auto press = KeyEventKind::Press;
    // In control+a, 97 is the code of a and 5 is 1 + 4 for control; platform+k ends in 9, which is
    // 1 + 8. A third field, as in 97;1;97, is the typed text, and a number after a colon in the
    // second field is the event kind: 2 for repeat, 3 for release.
    std::vector<Case> cases = {
        {"shift+a goes to legacy", key("a", kShift, "A"), kDisambiguate, press, std::nullopt},
        {"ctrl+a", key("a", kCtrl), kDisambiguate, press, "\x1b[97;5u"},
        {"up", key("up"), kDisambiguate, press, "\x1b[1;1A"},
        {"f5 release with event types", key("f5"), kReportEventTypes, KeyEventKind::Release,
         "\x1b[15;1:3~"},
        {"release without event types", key("f5"), kDisambiguate, KeyEventKind::Release,
         std::nullopt},
        {"shift+tab, disambiguate", key("tab", kShift), kDisambiguate, press, "\x1b[9;2u"},
        {"escape, disambiguate", key("escape"), kDisambiguate, press, "\x1b[27;1u"},
        {"enter, disambiguate only", key("enter"), kDisambiguate, press, "\r"},
        {"f3", key("f3"), kDisambiguate, press, "\x1b[13;1~"},
        {"platform+k reaches the program", key("k", kCmd), kDisambiguate, press, "\x1b[107;9u"},
        {"shift+a alternate key, all keys", key("a", kShift, "A"),
         kReportAllKeys | kReportAlternateKeys, press, "\x1b[97:65;2u"},
        {"associated text", key("a", {}, "a"), kReportAllKeys | kReportAssociatedText, press,
         "\x1b[97;1;97u"},
        {"repeat", key("a", kCtrl), kDisambiguate | kReportEventTypes, KeyEventKind::Repeat,
         "\x1b[97;5:2u"},
        {"space, all keys", key("space"), kReportAllKeys, press, "\x1b[32;1u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytes(c.k, with(c.flags), c.kind), c.expected) << c.why;
}

TEST(TerminalKeys, MouseReports) {
    TermModes sgr;
    sgr.sgr_mouse = true;
    TermModes utf8;
    utf8.utf8_mouse = true;
    // SGR coordinates are 1-based, so cell 0,0 is reported as 1;1, and the last letter tells press
    // (M) from release (m).
    EXPECT_EQ(terminal_mouse_report(0, 0, 0, true, {}, sgr), "\x1b[<0;1;1M");
    EXPECT_EQ(terminal_mouse_report(0, 0, 0, false, {}, sgr), "\x1b[<0;1;1m");
    // Button 0 is sent as 32, a space, and cell 0 as 33, an exclamation mark. On release the
    // button byte becomes 32 + 3 = 35, a hash sign.
    EXPECT_EQ(terminal_mouse_report(0, 0, 0, true, {}, {}), "\x1b[M !!");
    EXPECT_EQ(terminal_mouse_report(0, 0, 0, false, {}, {}), "\x1b[M#!!");
    // Column 300 is beyond the single-byte limit, so no report is made. In UTF-8 form it becomes
    // 333, U+014D, encoded as c5 8d.
    EXPECT_EQ(terminal_mouse_report(0, 300, 0, true, {}, {}), "");
    EXPECT_EQ(terminal_mouse_report(0, 300, 0, true, {}, utf8), "\x1b[M \xc5\x8d!");
    // Control adds 16 and shift adds 4 to button 0, giving 20.
    EXPECT_EQ(terminal_mouse_report(0, 0, 0, true, {true, false, true, false}, sgr),
              "\x1b[<20;1;1M");
    EXPECT_EQ(terminal_mouse_report(64, 4, 2, true, {}, sgr), "\x1b[<64;5;3M");
}

}  // namespace
}  // namespace zephrin::terminal_view
