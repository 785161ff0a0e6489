/*
 * Decides from plain values what Enter and the menu keys do; the caller applies the returned
 * outcome, since only the highlight and dismissed flag are changed here.
 */
#include "chat/composer/composer_keys.h"

#include <algorithm>

namespace zephrin::chat::composer {

bool enter_queues(const TurnState& turn) {
    if (!turn.busy())
        return false;
    // Both flags count only with a running turn; a leftover settings_changed with just undelivered
    // prompts falls through to the permission check.
    if (turn.running && (turn.stopping || turn.settings_changed))
        return true;
    return turn.permission_differs;
}

SlashMenuOutcome slash_menu_key(SlashMenuState& state, const std::vector<SlashCommand>& matches,
                                MenuKey key) {
    SlashMenuOutcome out;
    if (matches.empty())
        return out;
    // The empty return above keeps this subtraction from wrapping around.
    const std::size_t last = matches.size() - 1;
    // The list may have shrunk since the highlight was stored: 9 with three rows reads as 2, so Up
    // gives 1 and Down wraps to 0.
    const std::size_t h = std::min(state.highlight, last);
    switch (key) {
        case MenuKey::Up:
            state.highlight = h == 0 ? last : h - 1;
            out.scroll_to_highlight = true;
            break;
        case MenuKey::Down:
            state.highlight = state.highlight < last ? h + 1 : 0;
            out.scroll_to_highlight = true;
            break;
        case MenuKey::Complete:
            out.replace_text = "/" + std::string(slash_command_name(matches[h]));
            break;
        case MenuKey::Accept:
            out.run = matches[h];
            break;
        case MenuKey::Dismiss:
            // Stays set until the caller clears it.
            state.dismissed = true;
            break;
    }
    return out;
}

}  // namespace zephrin::chat::composer
