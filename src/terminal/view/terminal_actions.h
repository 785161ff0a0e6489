#pragma once

// The terminal's own actions and their key bindings. Copy and paste are bound as "cmd-c" and
// "cmd-v" in the "Terminal" context; the keymap's Linux rule moves them to Ctrl+Shift+C and
// Ctrl+Shift+V there, since the shell owns plain Ctrl+letter.

#include <string_view>

#include "gui/input/action.h"

namespace gui {
class App;
}

namespace zephrin::terminal_view {

struct Copy final : gui::ActionOf<Copy> {
    static constexpr std::string_view kName = "terminal::Copy";
};
struct Paste final : gui::ActionOf<Paste> {
    static constexpr std::string_view kName = "terminal::Paste";
};
struct CopyAll final : gui::ActionOf<CopyAll> {
    static constexpr std::string_view kName = "terminal::CopyAll";
};

// Registers the three actions (once per process) and adds their bindings to the app's keymap,
// with "tab" and "shift-tab" left to the terminal rather than to focus navigation.
void register_terminal_actions(gui::App& app);

}  // namespace zephrin::terminal_view
