#pragma once

// How a shortcut is labelled wherever the interface names one: the overlay of shortcuts, and
// every hint that must agree with it.

#include <optional>
#include <string>

namespace gui {
class Action;
class Keymap;
}  // namespace gui

namespace zephrin::common {

// The label of `action`'s binding as the overlay shows it: of the action's bindings in keymap
// order, the last whose keystroke holds Control (the command key here), else the last of all;
// none when the action has no binding.
std::optional<std::string> action_keys(const gui::Keymap& keymap, const gui::Action& action);

}  // namespace zephrin::common
