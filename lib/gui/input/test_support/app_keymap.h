/*
 * Fills a keymap through seven add_bindings calls, each row giving a keystroke in the written
 * notation, an action and, for most rows, a context. The Linux modifier policy runs over the whole
 * list again with each batch, so a row can change its keystroke when a later batch brings a
 * collision. Row order matters too: resolved bindings keep it, and the policy's searches stop at
 * the first match. Adding, removing or reordering a row can therefore change what tests see for
 * other rows.
 */
#pragma once

// A keymap laid out like the application's at launch: the start-up groups, the component rows
// (root, text input, list), then the window-wide bindings, each in its own batch. Only the rows
// the tests need are here, in their launch order.

#include "gui/input/keymap.h"
#include "gui/input/test_support/test_actions.h"

namespace gui::testing {

// The window-wide batch at the end exercises most of the policy. "ctrl-w" shares its action with
// the first "cmd-w", which is no collision, but the "cmd-w" for BrowserTabs has another action, so
// "ctrl-w" moves to Ctrl+Alt+W. "cmd-d" must yield inside Terminal, yet its substitute
// Ctrl+Shift+D belongs to the other SplitPane, whose side differs, so it holds only outside. Copy
// in Terminal simply becomes Ctrl+Shift+C.
inline void fill_app_keymap(Keymap& keymap) {
    // The start-up groups.
    keymap.add_bindings({
        {"cmd-shift-a", Named<"command_palette::ToggleSearchScope">{}, "CommandPalette"},
        {"tab", NoAction{}, "Terminal || CommandPalette"},
        {"shift-tab", NoAction{}, "Terminal || CommandPalette"},
    });
    // "ctrl-enter" keeps its keystroke until the text input's batch adds "secondary-enter" for
    // Input. Both are then Ctrl+Enter with different actions where a ChatComposer holds an Input,
    // so this row, the one written with ctrl, moves to Ctrl+Alt+Enter.
    keymap.add_bindings({
        {"escape", Named<"input::Escape">{}, "Chat"},
        {"cmd-f", Named<"input::Search">{}, "Chat"},
        {"cmd-a", Named<"input::SelectAll">{}, "Chat"},
        {"ctrl-shift-m", Named<"chat::OpenModelSelector">{}, "Chat"},
        {"cmd-/", Named<"chat::OpenFolderSelector">{}, "Chat"},
        {"alt-up", Named<"chat::RaiseReasoning">{}, "Chat"},
        {"alt-down", Named<"chat::LowerReasoning">{}, "Chat"},
        {"shift-enter", Enter(true), "ChatComposer > Input"},
        {"shift-enter", Enter(true), "MessageEditor > Input"},
        {"tab", Named<"chat::QueueMessage">{}, "(ChatComposer && busy) > Input"},
        {"alt-enter", Named<"chat::QueueMessage">{}, "(ChatComposer && busy) > Input"},
        {"ctrl-enter", Named<"chat::SteerMessage">{}, "ChatComposer > Input"},
    });
    // Undo is a plain Ctrl+letter with a context, so the exemption for window-wide bindings
    // doesn't cover it. Were its context to overlap Terminal, its substitute would be
    // Ctrl+Shift+Z, which Redo in the next row already holds. Redo itself has Shift and is left
    // alone.
    keymap.add_bindings({
        {"cmd-z", Named<"input::Undo">{}, "ImagePreview"},
        {"cmd-shift-z", Named<"input::Redo">{}, "ImagePreview"},
    });
    // Tab is bound in four of the batches and Shift+Tab in three. None of these rows has Control
    // or is an editing row, so the policy passes them through unchanged and their contexts and
    // order must tell them apart.
    keymap.add_bindings({
        {"tab", Named<"root::Tab">{}, "Root"},
        {"shift-tab", Named<"root::TabPrev">{}, "Root"},
    });
    // The text input's rows.
    keymap.add_bindings({
        {"enter", Enter(false), "Input"},
        {"secondary-enter", Enter(true), "Input"},
        {"tab", Named<"input::IndentInline">{}, "Input"},
        {"shift-tab", Named<"input::OutdentInline">{}, "Input"},
        {"ctrl-shift-a", Named<"input::SelectToStartOfLine">{}, "Input"},
        {"ctrl-shift-e", Named<"input::SelectToEndOfLine">{}, "Input"},
        {"ctrl-cmd-space", Named<"input::ShowCharacterPalette">{}, "Input"},
        {"cmd-a", Named<"input::SelectAll">{}, "Input"},
        {"cmd-c", Named<"input::Copy">{}, "Input"},
        {"cmd-v", Named<"input::Paste">{}, "Input"},
        {"ctrl-a", Named<"input::MoveHome">{}, "Input"},
        // The text-editing rows as written for a keyboard with a command key.
        {"home", Named<"input::MoveHome">{}, "Input"},
        {"cmd-left", Named<"input::MoveHome">{}, "Input"},
        {"shift-cmd-right", Named<"input::SelectToEndOfLine">{}, "Input"},
        {"alt-left", Named<"input::MoveToPreviousWord">{}, "Input"},
        {"alt-right", Named<"input::MoveToNextWord">{}, "Input"},
        {"alt-shift-left", Named<"input::SelectToPreviousWordStart">{}, "Input"},
        {"alt-backspace", Named<"input::DeleteToPreviousWordStart">{}, "Input"},
        {"alt-delete", Named<"input::DeleteToNextWordEnd">{}, "Input"},
        {"cmd-backspace", Named<"input::DeleteToBeginningOfLine">{}, "Input"},
        {"cmd-up", Named<"input::MoveToStart">{}, "Input"},
        {"cmd-down", Named<"input::MoveToEnd">{}, "Input"},
        {"cmd-shift-up", Named<"input::SelectToStart">{}, "Input"},
        {"ctrl-e", Named<"input::MoveEnd">{}, "Input"},
    });
    // Confirm shares Ctrl+Enter with the text input's Enter(true). Both are written "secondary",
    // and the collision rule moves only rows written with ctrl, so neither gives way.
    keymap.add_bindings({
        {"escape", Named<"ui::Cancel">{}, "List"},
        {"secondary-enter", Named<"ui::Confirm">{}, "List"},
    });
    // The window-wide bindings.
    keymap.add_bindings({
        {"cmd-w", Named<"zephrin::ClosePane">{}, "!BrowserTabs"},
        {"ctrl-w", Named<"zephrin::ClosePane">{}},
        {"cmd-shift-w", Named<"zephrin::CloseTab">{}},
        {"ctrl-shift-w", Named<"zephrin::CloseTab">{}},
        {"cmd-shift-t", Named<"zephrin::ReopenClosed">{}},
        {"ctrl-shift-t", Named<"zephrin::ReopenClosed">{}},
        {"cmd-q", Named<"zephrin::CloseWindow">{}},
        {"cmd-n", Named<"zephrin::NewTab">{}},
        {"cmd-shift-n", Named<"zephrin::NewWorkspace">{}},
        {"cmd-d", SplitPane(Side::Right)},
        {"cmd-shift-d", SplitPane(Side::Down)},
        {"cmd-alt-left", MovePane(Side::Left)},
        {"cmd-alt-up", MovePane(Side::Up)},
        {"cmd-l", Named<"web_browser::FocusAddress">{}, "WebBrowser"},
        {"cmd-r", Named<"web_browser::Reload">{}, "WebBrowser"},
        {"cmd-k", Named<"zephrin::OpenPalette">{}},
        {"cmd-h", Named<"zephrin::OpenHistory">{}},
        {"cmd-p", Named<"zephrin::SearchFiles">{}},
        {"cmd-b", Named<"zephrin::ToggleSidebar">{}, "Workspace"},
        {"cmd-r", Named<"zephrin::ToggleVerticalTabs">{}, "Workspace"},
        {"cmd--", Named<"zoom::ZoomOut">{}},
        {"cmd-=", Named<"zoom::ZoomIn">{}},
        {"cmd-+", Named<"zoom::ZoomIn">{}},
        {"cmd-c", Named<"terminal::Copy">{}, "Terminal"},
        {"cmd-v", Named<"terminal::Paste">{}, "Terminal"},
        {"cmd-f", Named<"input::Search">{}, "WebBrowser"},
        {"cmd-t", Named<"browser_tabs::NewBrowserTab">{}, "BrowserTabs"},
        {"cmd-w", Named<"browser_tabs::CloseBrowserTab">{}, "BrowserTabs"},
    });
}

}  // namespace gui::testing
