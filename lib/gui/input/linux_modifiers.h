#pragma once

// The Linux modifier policy, in one place.
//
// Bindings are written in the notation of a keyboard with a command key: "cmd-w", "ctrl-enter",
// "secondary-enter". On Linux:
//  0. A text field's editing rows (context `Input`) take the keys every Linux text field has
//     (kEditingRows in the .cpp): Ctrl+Left/Right and Ctrl+Backspace/Delete by word (written
//     with Alt), Home/End for the line (written cmd-left/right), Ctrl+Home/End for the whole
//     text (written cmd-up/down), Ctrl+Shift+Backspace/Delete for the line's part (written
//     cmd-backspace/delete); with Shift the same rows select.
//  1. "cmd" and "secondary" are Control (the keystroke parser maps them) and labels read "Ctrl".
//  2. A binding written with "ctrl" that then lands on the same keystroke as a "cmd" binding of
//     another action, in contexts that can hold at once, moves to Ctrl+Alt; the "cmd" meaning
//     keeps the Ctrl keystroke.
//  3. Per-context overrides (kContextOverrides in the .cpp): inside `Terminal` the shell owns
//     plain Ctrl+letter, so bindings that would take such a keystroke there are reached with
//     Ctrl+Shift+letter instead (copy and paste are Ctrl+Shift+C and Ctrl+Shift+V). Where that
//     keystroke is already bound there to another action, the existing binding keeps it. The
//     window-wide bindings written without a context hold everywhere, terminals included, and
//     keep their Ctrl+letter there (Ctrl+P searches files, Ctrl+Q closes the window), except
//     Ctrl+C, Ctrl+D and Ctrl+Z, the interrupt, end of input and suspend a shell needs.
// The keymap applies the policy to its whole list every time bindings are added, since a
// collision may only appear with a later batch.

#include <span>
#include <string>
#include <vector>

#include "gui/input/key_binding.h"

namespace gui {

// One binding of the keymap as Linux sees it: the written binding it comes from, its keystroke
// and the context restriction the override table put on it.
struct ResolvedBinding {
    size_t source{0};
    Keystroke keystroke;
    ContextGuard guard;
};

// A binding the policy moved away from the plain mapping, described for people.
struct MovedBinding {
    std::string written;  // "ctrl-w"
    std::string action;   // "zephrin::ClosePane"
    std::string context;  // the written context, empty for none
    std::string keys;     // the Linux keystroke label, "Ctrl+Alt+W"; empty when unreachable
    std::string where;    // "" everywhere, or "inside Terminal"
    std::string reason;
};

struct ModifierPolicyResult {
    std::vector<ResolvedBinding> bindings;  // in source order
    std::vector<MovedBinding> moves;
};

// `written` holds the bindings as parsed (cmd/secondary already Control), in keymap order.
ModifierPolicyResult apply_linux_modifier_policy(std::span<const KeyBinding> written);

}  // namespace gui
