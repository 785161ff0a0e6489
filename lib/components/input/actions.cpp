/*
 * Registers the text input's actions by name and installs their default keys. Registration goes
 * through one guarded function, run at program load and again, harmlessly, from the public entry
 * points. Installing the keys first ensures registration, then adds two batches to the app's
 * global keymap: the rows for the "Input" context, and a single row for the search panel.
 */
#include "components/input/actions.h"

#include <vector>

#include "components/actions.h"
#include "gui/input/action_registry.h"
#include "gui/input/key_binding.h"
#include "gui/input/keymap.h"

namespace input {

namespace {

// The fold expression calls register_action once per listed type, in order. A new action has to be
// added to the list in register_once() as well as declared in the header.
template <typename... A>
void register_all() {
    (gui::register_action<A>(), ...);
}

bool register_once() {
    // A function-local static is initialized exactly once, even with concurrent callers, so the
    // lambda's body never runs twice.
    static const bool done = [] {
        register_all<MoveLeft, MoveRight, MoveToPreviousWord, MoveToNextWord, MoveHome, MoveEnd,
                     MoveToStartOfLine, MoveToEndOfLine, MoveToStart, MoveToEnd, MoveUp, MoveDown,
                     MovePageUp, MovePageDown, SelectAll, SelectToStart, SelectToEnd,
                     SelectToStartOfLine, SelectToEndOfLine, SelectToPreviousWordStart,
                     SelectToNextWordEnd, ShowCharacterPalette, Backspace, Delete,
                     DeleteToPreviousWordStart, DeleteToNextWordEnd, DeleteToBeginningOfLine,
                     DeleteToEndOfLine, Indent, Outdent, IndentInline, OutdentInline, Copy, Cut,
                     Paste, Undo, Redo, Escape, Search>();
        // Enter stays out of the list because it needs its own builder: it carries a flag, and
        // building it from JSON is refused.
        gui::register_action<Enter>({.build = gui::refuse_json_builder<Enter>()});
        return true;
    }();
    return done;
}

// Registered at program load, before any key binding is made.
[[maybe_unused]] const bool registered_at_load = register_once();

}  // namespace

void register_input_actions() {
    (void)register_once();
}

// Keys are written in macOS style; the keymap works out the keys used on other platforms.
void input_key_bindings(gui::App& app) {
    register_input_actions();
    constexpr std::string_view ctx = "Input";
    std::vector<gui::KeyBinding> rows;
    // Every row made here is limited to the "Input" context, so the keys do nothing elsewhere.
    auto row = [&](std::string_view keys, const gui::Action& action) {
        rows.emplace_back(keys, action, ctx);
    };
    row("backspace", Backspace{});
    row("shift-backspace", Backspace{});
    row("delete", Delete{});
    row("shift-delete", Delete{});
    row("cmd-backspace", DeleteToBeginningOfLine{});
    row("cmd-delete", DeleteToEndOfLine{});
    row("alt-backspace", DeleteToPreviousWordStart{});
    row("alt-delete", DeleteToNextWordEnd{});
    row("enter", Enter(false));
    // Same action type as plain enter; only the flag tells a handler which key was pressed.
    row("secondary-enter", Enter(true));
    row("escape", Escape{});
    row("up", MoveUp{});
    row("down", MoveDown{});
    row("left", MoveLeft{});
    row("right", MoveRight{});
    row("pageup", MovePageUp{});
    row("pagedown", MovePageDown{});
    row("tab", IndentInline{});
    row("shift-tab", OutdentInline{});
    row("cmd-]", Indent{});
    row("cmd-[", Outdent{});
    // The four single-step selections reuse the shared ui:: actions, which are not among those
    // registered above.
    row("shift-left", ui::SelectLeft{});
    row("shift-right", ui::SelectRight{});
    row("shift-up", ui::SelectUp{});
    row("shift-down", ui::SelectDown{});
    row("home", MoveHome{});
    row("end", MoveEnd{});
    row("shift-home", SelectToStartOfLine{});
    row("shift-end", SelectToEndOfLine{});
    row("ctrl-shift-a", SelectToStartOfLine{});
    row("ctrl-shift-e", SelectToEndOfLine{});
    row("shift-cmd-left", SelectToStartOfLine{});
    row("shift-cmd-right", SelectToEndOfLine{});
    row("alt-shift-left", SelectToPreviousWordStart{});
    row("alt-shift-right", SelectToNextWordEnd{});
    row("ctrl-cmd-space", ShowCharacterPalette{});
    row("cmd-a", SelectAll{});
    row("cmd-c", Copy{});
    row("cmd-x", Cut{});
    row("cmd-v", Paste{});
    // Shares its letter with cmd-a, which runs another action, so on Linux this row moves to
    // Ctrl+Alt+A. The ctrl-e row has no cmd-e rival and keeps its key.
    row("ctrl-a", MoveHome{});
    row("cmd-left", MoveHome{});
    row("ctrl-e", MoveEnd{});
    row("cmd-right", MoveEnd{});
    row("cmd-z", Undo{});
    row("cmd-shift-z", Redo{});
    row("cmd-up", MoveToStart{});
    row("cmd-down", MoveToEnd{});
    row("alt-left", MoveToPreviousWord{});
    row("alt-right", MoveToNextWord{});
    row("cmd-shift-up", SelectToStart{});
    row("cmd-shift-down", SelectToEnd{});
    row("cmd-f", Search{});
    // The whole table goes in as one batch, giving the keymap both sides of such clashes together.
    app.default_global<gui::Keymap>().add_bindings(std::move(rows));
    // A separate list, since the row helper would put this binding in "Input", where shift-enter
    // has no row.
    std::vector<gui::KeyBinding> panel;
    panel.emplace_back("shift-enter", ui::SelectUp{}, "SearchPanel");
    app.default_global<gui::Keymap>().add_bindings(std::move(panel));
}

}  // namespace input
