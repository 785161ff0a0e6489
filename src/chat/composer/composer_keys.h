#pragma once

// What the composer's keys decide, apart from the view: whether Enter sends into the running
// turn or queues behind it, and how the menu keys move through the slash-command list.

#include <cstddef>
#include <optional>
#include <string>

#include "chat/composer/slash_command.h"

namespace zephrin::chat::composer {

enum class MenuKey { Up, Down, Complete, Accept, Dismiss };

// The chat's turn as Enter sees it.
struct TurnState {
    bool running = false;           // a running-turn record exists
    bool stopping = false;          // its first flag: the turn is being stopped
    bool settings_changed = false;  // its second flag: a setting changed while it ran
    bool in_flight = false;         // a prompt is in flight
    std::size_t undelivered = 0;    // prompts waiting to be delivered
    // The permission mode stored for the harness differs from the session's current one.
    bool permission_differs = false;

    bool busy() const { return running || in_flight || undelivered > 0; }
};

// True when Enter queues the text behind the running turn; false sends it now (steering a running
// turn).
bool enter_queues(const TurnState& turn);

// The slash list's part of the chat state that the menu keys change.
struct SlashMenuState {
    std::size_t highlight = 0;
    bool dismissed = false;
};

// The effect of one menu key on a shown slash list of `count` rows.
struct SlashMenuOutcome {
    std::optional<std::string> replace_text;  // Complete: "/" + the command's name
    std::optional<SlashCommand> run;          // Accept
    bool scroll_to_highlight = false;         // Up and Down
};

SlashMenuOutcome slash_menu_key(SlashMenuState& state, const std::vector<SlashCommand>& matches,
                                MenuKey key);

}  // namespace zephrin::chat::composer
