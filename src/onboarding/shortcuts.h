#pragma once

// The "Move fast" page: a two-column grid of the ten commands a new user needs most, each with
// the keys it has in the running application. The keys are looked up in the live keymap, so a
// rebound command shows its new keys and an unbound one is left out.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element/element.h"
#include "gui/input/action.h"

namespace gui {
class App;
class Keymap;
class Window;
}  // namespace gui

namespace zephrin::onboarding::shortcuts {

struct ShortcutEntry {
    std::string title;
    std::shared_ptr<const gui::Action> action;
};
// The fixed list, in display order.
const std::vector<ShortcutEntry>& shortcut_entries();

// The label of the binding the card shows for `action`, as the shortcuts overlay shows it: among
// its live bindings the last one written with the command key (Ctrl here), else the last one;
// only its first keystroke.
std::optional<std::string> shortcut_label(const gui::Keymap& keymap, const gui::Action& action);

struct ShownShortcut {
    std::string title;
    std::string label;
};
// The entries that have a binding, in order.
std::vector<ShownShortcut> shown_shortcuts(const gui::Keymap* keymap);

// One key cap of the list: 1.625 rem high and at least as wide, text 0.8125 rem.
gui::AnyElement shortcut_key_cap(std::string piece);

class Shortcuts {
public:
    gui::AnyElement render(gui::Window& window, gui::App& app) const;
};

}  // namespace zephrin::onboarding::shortcuts
