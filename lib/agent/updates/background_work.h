#pragma once

// Work that goes on beside the main turn: background tasks the agent left running and sub-agents
// working in sessions of their own. Reported to the chat view as the whole task list
// (`Background`), the end of one task (`TaskFinished`) and one sub-agent's record (`Child`).

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/pool/routing.h"
#include "agent/updates/chat_messages.h"
#include "agent/updates/dispatch_state.h"

namespace zephrin::agent {

// Remembers the tasks and sub-agents that reached a final state; all a replay needs.
void note_finished_background_work(UpdateDispatchState& state, const std::string& kind,
                                   const nlohmann::json& update);

// The live handling of `async_task_*` and `subagent_*` updates of the chat's own session.
std::vector<ChatEvent> apply_background_update(UpdateDispatchState& state, const std::string& kind,
                                               const nlohmann::json& update);

// An update of a sub-agent's session: its tool steps, diff line counts and text.
std::vector<ChatEvent> apply_child_session_update(UpdateDispatchState& state,
                                                  const std::string& session_id,
                                                  const nlohmann::json& update);

// After the same session was loaded again: the latest record of every sub-agent touched by the
// updates that arrived meanwhile, then the task list, leaving out what had already finished.
std::vector<ChatEvent> project_background_activity(UpdateDispatchState& state,
                                                   const std::vector<RoutedItem>& items);

// The background tasks, sub-agents and seen ids of `old_state` go on in `new_state`.
void carry_background_activity(UpdateDispatchState& old_state, UpdateDispatchState& new_state);

// The list a `Background` event carries.
nlohmann::json background_list_json(const std::vector<Background>& tasks);

// `Child` event payload.
ChatEvent child_event(const Child& child);

}  // namespace zephrin::agent
