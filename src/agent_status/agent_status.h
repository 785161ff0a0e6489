#pragma once

// Whether a change in an agent's working state deserves an alert, and the alert's text. The pane
// group calls `agent_status_alert` from its subscriptions to its chat and terminal views each time
// the agent in one of its panes starts or stops working, then emits what it returns:
//
//   auto outcome = agent_status::agent_status_alert(unseen_, pane_id, working, seen, facts);
//   if (outcome.started) cx.emit(PaneGroupEvent::AgentStarted{});
//   if (outcome.alert) cx.emit(PaneGroupEvent::AgentAlert{...*outcome.alert});
//
// `seen` is whether the user is looking at the pane: a popped-out pane whose window is active, or
// the group's active pane in the active tab of the active main window. `facts` describe the pane's
// item (none when it is missing or neither a terminal nor a chat).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/harness.h"

namespace zephrin::agent_status {

// What the terminal view knows of the agent running in it.
struct TerminalFacts {
    // The harness whose agent runs in the terminal; none: no agent detected.
    std::optional<agent::Harness> agent;
    bool needs_input{false};
};

// What the chat view knows of its conversation.
struct ChatFacts {
    agent::Harness harness{agent::Harness::Codex};
    bool not_responding{false};
    bool running{true};
    bool last_turn_stopped{false};
    bool waiting_for_answer{false};
    // The conversation's entries, oldest first, with their text where they have one.
    std::vector<std::optional<std::string>> entries;
};

using PaneFacts = std::variant<TerminalFacts, ChatFacts>;

struct AgentAlertText {
    std::string title;
    std::optional<std::string> detail;
    std::optional<agent::Harness> harness;
    uint32_t pane{0};
};

struct AgentStatusOutcome {
    bool started{false};
    std::optional<AgentAlertText> alert;
};

// Keeps `unseen` (the pane ids whose agent stopped while nobody looked) and decides: a working
// agent reports started; a stop the user sees, or a second stop before the pane was seen, raises
// nothing.
AgentStatusOutcome agent_status_alert(std::set<uint32_t>& unseen, uint32_t pane, bool working,
                                      bool seen, const std::optional<PaneFacts>& facts);

// The first 12 words of `text`, joined by spaces; cut to 90 characters with "…" when longer or
// when more words follow, without trailing punctuation. None when the text has no words.
std::optional<std::string> message_preview(std::string_view text);

// "Claude Code needs input" and the like; none for a terminal without a detected agent.
std::optional<AgentAlertText> compose_alert(uint32_t pane, const PaneFacts& facts);

}  // namespace zephrin::agent_status
