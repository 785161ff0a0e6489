#pragma once

// The composer's slash commands: their names, which a harness offers, and which of them the list
// above the composer shows for the typed text, best first.

#include <cstdint>
#include <string_view>
#include <vector>

#include "agent/records/harness.h"

namespace zephrin::chat::composer {

enum class SlashCommand : std::uint8_t {
    Goal,
    GoalPause,
    GoalResume,
    GoalClear,
    Compact,
    Model,
    New,
    Usage,
    Session,
    Resume,
    Fast,
};

// The text after the slash: "goal pause", "model", …
std::string_view slash_command_name(SlashCommand command);

// The commands a harness offers, in list order.
std::vector<SlashCommand> slash_command_candidates(agent::Harness harness);

// Whether the chat view would show the list at all (folder chooser closed, no picker, the
// composer focused, the list not dismissed).
struct SlashListGate {
    bool folder_chooser_open = false;
    bool picker_open = false;
    bool composer_focused = true;
    bool dismissed = false;
};

// The commands to list for the composer text, best first; empty when the list is hidden: the text
// must start with "/" and must not end in white space after the slash.
std::vector<SlashCommand> slash_command_matches(std::string_view text, agent::Harness harness,
                                                const SlashListGate& gate = {});

// The row to highlight: the chat's highlight clamped to the last row.
std::size_t slash_highlight_row(std::size_t highlight, std::size_t count);

}  // namespace zephrin::chat::composer
