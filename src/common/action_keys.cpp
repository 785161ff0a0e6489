/*
 * Chooses one of an action's bindings and formats it as a label, searching from the last binding
 * backwards.
 */
#include "common/action_keys.h"

#include "gui/input/keymap.h"
#include "gui/input/keystroke.h"

namespace zephrin::common {

std::optional<std::string> action_keys(const gui::Keymap& keymap, const gui::Action& action) {
    auto bindings = keymap.bindings_for_action(action);
    if (bindings.empty())
        return std::nullopt;
    // Stays the choice when no binding passes wrote_cmd(); back() needs the empty check above.
    const gui::KeyBinding* chosen = bindings.back();
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if ((*it)->wrote_cmd()) {
            chosen = *it;
            break;
        }
    }
    return gui::format_keystroke(chosen->keystroke());
}

}  // namespace zephrin::common
