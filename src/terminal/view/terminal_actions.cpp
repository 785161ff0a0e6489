/*
 * Registers the terminal's actions in the process-wide registry and binds keys to copy and paste
 * in the given app's keymap.
 */
#include "terminal/view/terminal_actions.h"

#include <mutex>

#include "gui/app/app.h"
#include "gui/input/action_registry.h"
#include "gui/input/keymap.h"

namespace zephrin::terminal_view {

void register_terminal_actions(gui::App& app) {
    static std::once_flag once;
    std::call_once(once, [] {
        gui::register_action<Copy>();
        gui::register_action<Paste>();
        gui::register_action<CopyAll>();
    });
    // This stays outside call_once because the keymap belongs to the app passed in, not to the
    // process.
    app.default_global<gui::Keymap>().add_bindings({
        gui::KeyBinding("tab", gui::NoAction{}, "Terminal || CommandPalette"),
        gui::KeyBinding("shift-tab", gui::NoAction{}, "Terminal || CommandPalette"),
        gui::KeyBinding("cmd-c", Copy{}, "Terminal"),
        gui::KeyBinding("cmd-v", Paste{}, "Terminal"),
    });
}

}  // namespace zephrin::terminal_view
