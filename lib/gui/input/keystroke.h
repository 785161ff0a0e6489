#pragma once

// Keystroke texts in keymap notation ("cmd-shift-w", "alt-up", "cmd--") and their labels.
//
// Modifier words are joined to the key with "-", in any order and case: "cmd", "secondary",
// "ctrl", "alt", "shift". On Linux "cmd" and "secondary" are the Control key, so "cmd-w" and
// "ctrl-w" parse to the same keystroke; which of the two then moves aside when both are bound is
// the keymap's modifier policy (linux_modifiers.h), not the parser's.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/core/input_events.h"

namespace gui {

// A parsed keystroke text together with the modifier words it was written with, which the
// Linux modifier policy needs to tell a "ctrl-" binding from a "cmd-" one.
struct ParsedKeystroke {
    Keystroke keystroke;
    bool wrote_ctrl{false};
    bool wrote_cmd{false};  // "cmd" or "secondary"
};

// Parses one keystroke text; refuses empty texts, unknown modifier words and unknown keys.
zephrin::Result<ParsedKeystroke> parse_keystroke_text(std::string_view text);

// Parses a keystroke text that is part of the program (a binding table, a fixed label): one that
// does not parse is a programming error and takes the panic path.
Keystroke parse_keystroke(std::string_view text);

// Whether a typed keystroke is the one a binding names. Beyond exact equality, a shifted
// punctuation key also matches the binding written with the character it types ("ctrl-+" is
// typed as Ctrl+Shift+= on most layouts).
bool keystroke_matches(const Keystroke& binding, const Keystroke& typed);

// The keystrokes a binding would have to name to match `typed` (one or two entries).
std::vector<Keystroke> binding_keystrokes_for(const Keystroke& typed);

// A keystroke's label in the Linux convention, split into its parts: the modifier names in the
// order Ctrl, Alt, Shift, Super, then the key ("Ctrl", "Shift", "P").
struct KeystrokeLabel {
    std::vector<std::string> modifiers;
    std::string key;
    // The parts joined with "+": "Ctrl+Shift+P".
    std::string text() const;
};

KeystrokeLabel keystroke_label(const Keystroke& keystroke);

// keystroke_label(keystroke).text().
std::string format_keystroke(const Keystroke& keystroke);

// The keymap notation of a keystroke ("ctrl-shift-p"), for logs and error messages.
std::string keystroke_text(const Keystroke& keystroke);

}  // namespace gui
