/*
 * Checks the keystroke notation from text to label and match. parse_keystroke_text returns a
 * result that can hold an error, while parse_keystroke ends the process on bad text, so the tables
 * of refused and accepted text use the first and the label and match tests the second. Those later
 * tests therefore lean on the parser: a row that stops parsing there kills the whole run instead
 * of failing one expectation.
 */
#include "gui/input/keystroke.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

// Three bools in a row swap silently, so keep the order ctrl, alt, shift. The platform and
// function fields stay as Modifiers initialises them.
Modifiers mods(bool ctrl, bool alt, bool shift) {
    Modifiers m;
    m.control = ctrl;
    m.alt = alt;
    m.shift = shift;
    return m;
}

// Modifier words join the key with "-" in any order and case; "cmd" and "secondary" are Control.
TEST(Keystroke, ParsesTheNotationWithTheLinuxMapping) {
    struct Case {
        const char* text;
        Modifiers modifiers;
        const char* key;
        // Control alone can't tell which word was written, so the parser reports it beside the
        // keystroke; apply_linux_modifier_policy reads both flags to decide which binding moves.
        // "ctrl-cmd-space" sets both flags but a single control modifier.
        bool wrote_ctrl;
        bool wrote_cmd;
    };
    // The last word is the key, even when it is "-" or a modifier's name: "cmd--" is Control with
    // "-", and "shift-shift" is Shift held with the key "shift". Keys come out in lower case and a
    // capital implies no Shift, so "A" gives "a" with no modifiers.
    const Case cases[] = {
        {"cmd-shift-w", mods(true, false, true), "w", false, true},
        {"shift-cmd-w", mods(true, false, true), "w", false, true},
        {"CMD-Shift-W", mods(true, false, true), "w", false, true},
        {"secondary-enter", mods(true, false, false), "enter", false, true},
        {"ctrl-enter", mods(true, false, false), "enter", true, false},
        {"ctrl-cmd-space", mods(true, false, false), "space", true, true},
        {"cmd-alt-left", mods(true, true, false), "left", false, true},
        {"alt-shift-right", mods(false, true, true), "right", false, false},
        {"cmd--", mods(true, false, false), "-", false, true},
        {"-", mods(false, false, false), "-", false, false},
        {"cmd-=", mods(true, false, false), "=", false, true},
        {"cmd-+", mods(true, false, false), "+", false, true},
        {"cmd-,", mods(true, false, false), ",", false, true},
        {"cmd-/", mods(true, false, false), "/", false, true},
        {"cmd-shift-[", mods(true, false, true), "[", false, true},
        {"cmd-]", mods(true, false, false), "]", false, true},
        {"ctrl-;", mods(true, false, false), ";", true, false},
        {"'", mods(false, false, false), "'", false, false},
        {"`", mods(false, false, false), "`", false, false},
        {"\\", mods(false, false, false), "\\", false, false},
        {"alt-.", mods(false, true, false), ".", false, false},
        {"cmd-0", mods(true, false, false), "0", false, true},
        {"escape", mods(false, false, false), "escape", false, false},
        {"tab", mods(false, false, false), "tab", false, false},
        {"shift-tab", mods(false, false, true), "tab", false, false},
        {"backspace", mods(false, false, false), "backspace", false, false},
        {"delete", mods(false, false, false), "delete", false, false},
        {"home", mods(false, false, false), "home", false, false},
        {"end", mods(false, false, false), "end", false, false},
        {"PageUp", mods(false, false, false), "pageup", false, false},
        {"pagedown", mods(false, false, false), "pagedown", false, false},
        {"space", mods(false, false, false), "space", false, false},
        {"up", mods(false, false, false), "up", false, false},
        {"f1", mods(false, false, false), "f1", false, false},
        {"shift-F12", mods(false, false, true), "f12", false, false},
        {"A", mods(false, false, false), "a", false, false},
        {"shift", mods(false, false, false), "shift", false, false},
        {"shift-shift", mods(false, false, true), "shift", false, false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_keystroke_text(c.text);
        // An assertion rather than an expectation, because the lines below dereference the result.
        // The error is only read when the check fails.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().to_string();
        EXPECT_EQ(parsed->keystroke.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed->keystroke.key, c.key) << c.text;
        EXPECT_EQ(parsed->wrote_ctrl, c.wrote_ctrl) << c.text;
        EXPECT_EQ(parsed->wrote_cmd, c.wrote_cmd) << c.text;
    }
}

// "cmd-w" and "ctrl-w" are the same keystroke on Linux; the keymap's policy separates them.
TEST(Keystroke, CommandAndControlAreTheSameKey) {
    // These compare equal because the record of the written word sits outside the Keystroke.
    EXPECT_EQ(parse_keystroke("cmd-w"), parse_keystroke("ctrl-w"));
    EXPECT_EQ(parse_keystroke("secondary-enter"), parse_keystroke("ctrl-enter"));
}

// Anything else does not parse.
TEST(Keystroke, RefusesWhatIsNotTheNotation) {
    // A "-" counts as a key only in last place, so "--", "-a" and "cmd--w" fail although "-" and
    // "cmd--" parse. A modifier may not repeat before a key: "shift-shift-a" fails where
    // "shift-shift" is fine. Function keys are refused on both sides of the range, at f0 and f13.
    for (const char* text :
         {"", "cmd-", "cmd-k cmd-s", "hyper-a", "cmd-cmd-a", "shift-shift-a", "ctrl--a", "--", "-a",
          "cmd-f13", "cmd-f0", "cmd-!", "cmd-enterx", "é", "cmd--w"}) {
        EXPECT_FALSE(parse_keystroke_text(text).ok()) << text;
    }
}

// EXPECT_DEATH runs the statement in a child process and matches its error output against the
// pattern, so the panic doesn't end the test run. The modifiers here are valid; "nope" is what
// fails.
TEST(KeystrokeDeathTest, ProgramTextThatDoesNotParsePanics) {
    EXPECT_DEATH(parse_keystroke("cmd-shift-nope"), "invalid keystroke");
}

// Linux labels are words joined by "+", modifiers in the order Ctrl, Alt, Shift, Super.
TEST(Keystroke, LabelsFollowTheLinuxConvention) {
    struct Case {
        const char* text;
        const char* label;
    };
    // "ctrl-alt-shift-cmd-k" has four modifier words but three in its label, since ctrl and cmd
    // set the same field.
    const Case cases[] = {
        {"cmd-shift-p", "Ctrl+Shift+P"},
        {"shift-cmd-p", "Ctrl+Shift+P"},
        {"ctrl-alt-shift-cmd-k", "Ctrl+Alt+Shift+K"},
        {"secondary-enter", "Ctrl+Enter"},
        {"shift-enter", "Shift+Enter"},
        {"escape", "Esc"},
        {"delete", "Delete"},
        {"backspace", "Backspace"},
        {"space", "Space"},
        {"pageup", "Page Up"},
        {"pagedown", "Page Down"},
        {"cmd-alt-up", "Ctrl+Alt+Up"},
        {"tab", "Tab"},
        {"f12", "F12"},
        {"cmd-,", "Ctrl+,"},
        {"cmd--", "Ctrl+-"},
        {"shift", "Shift"},
        {"shift-shift", "Shift+Shift"},
        {"cmd", "Ctrl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_keystroke(parse_keystroke(c.text)), c.label) << c.text;
    }
    KeystrokeLabel parts = keystroke_label(parse_keystroke("cmd-shift-p"));
    EXPECT_EQ(parts.modifiers, (std::vector<std::string>{"Ctrl", "Shift"}));
    EXPECT_EQ(parts.key, "P");
    // Built by hand because mods() can't set platform or function. The empty third field is the
    // typed character.
    Keystroke super_key{Modifiers{.platform = true}, "a", {}};
    EXPECT_EQ(format_keystroke(super_key), "Super+A");
    Keystroke fn_key{Modifiers{.function = true}, "f5", {}};
    // The function modifier adds no word to the label.
    EXPECT_EQ(format_keystroke(fn_key), "F5");
}

// A shifted punctuation key matches the binding written with the character it types.
TEST(Keystroke, ShiftedPunctuationMatchesItsCharacter) {
    // Control and Shift held on the "=" key, which types "+". The binding "cmd-+" has no Shift, so
    // it can match only through the typed character with Shift disregarded; "ctrl-shift-=" matches
    // by key and modifiers.
    Keystroke typed_plus{mods(true, false, true), "=", "+"};
    EXPECT_TRUE(keystroke_matches(parse_keystroke("cmd-+"), typed_plus));
    EXPECT_TRUE(keystroke_matches(parse_keystroke("ctrl-shift-="), typed_plus));
    // Here the key itself is already named "+" and no typed character is given, yet the held Shift
    // must still not block the match.
    Keystroke typed_plus_named{mods(true, false, true), "+", ""};
    EXPECT_TRUE(keystroke_matches(parse_keystroke("cmd-+"), typed_plus_named));
    // Letters keep their shift: shift-a is not a.
    Keystroke shift_a{mods(false, false, true), "a", "A"};
    // The typed "A" must not excuse the Shift as "+" does, or pressing Ctrl+Shift+W would also
    // match "cmd-w".
    EXPECT_FALSE(keystroke_matches(parse_keystroke("a"), shift_a));
    EXPECT_TRUE(keystroke_matches(parse_keystroke("shift-a"), shift_a));
}

}  // namespace
}  // namespace gui
