#pragma once

// Turns the adapter's `session/update` notifications into chat events: streamed agent text,
// plans, notices, compaction markers, titles, goals, slash commands and usage limits.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/updates/chat_messages.h"
#include "agent/updates/dispatch_state.h"

namespace zephrin::agent {

// The events one update produces; never fails (malformed updates produce nothing).
std::vector<ChatEvent> dispatch_session_update(UpdateDispatchState& state,
                                               const std::string& session_id,
                                               const nlohmann::json& update, bool replay);

// One short line without control or invisible characters; may be empty.
std::string sanitize_chat_title(std::string_view text);

std::optional<UsageLimitReport> parse_claude_rate_limit(const nlohmann::json& value);

// An image written inline as text: "[@" label "](data:" an image media type ";base64," its
// standard Base64 data ")"; none for anything else.
std::optional<ImageAttachment> parse_inline_image(std::string_view text);

// One handler per kind of update, each a step dispatch_session_update takes once it has routed
// the update to this chat's session; `kind` is the update's `sessionUpdate`.
namespace session_update {

using UpdateHandler = std::vector<ChatEvent> (*)(UpdateDispatchState& state,
                                                 const std::string& kind,
                                                 const nlohmann::json& update, bool replay);

// The handler of `kind`; null for a kind that produces nothing.
UpdateHandler handler_for(std::string_view kind);

// Streamed agent text, kept under one message id while chunks of the same message arrive.
std::vector<ChatEvent> agent_message_chunk(UpdateDispatchState& state, const std::string& kind,
                                           const nlohmann::json& update, bool replay);
// The user's own messages, which only a replayed history carries.
std::vector<ChatEvent> user_message_chunk(UpdateDispatchState& state, const std::string& kind,
                                          const nlohmann::json& update, bool replay);
// The agent's plan as a checklist.
std::vector<ChatEvent> plan(UpdateDispatchState& state, const std::string& kind,
                            const nlohmann::json& update, bool replay);
// A notice in the transcript, or an error when its severity says so.
std::vector<ChatEvent> notice(UpdateDispatchState& state, const std::string& kind,
                              const nlohmann::json& update, bool replay);
// A marker where the conversation was compacted.
std::vector<ChatEvent> compaction_update(UpdateDispatchState& state, const std::string& kind,
                                         const nlohmann::json& update, bool replay);
// A tool call or an update of one.
std::vector<ChatEvent> tool_call(UpdateDispatchState& state, const std::string& kind,
                                 const nlohmann::json& update, bool replay);
// Session failures, the title and the goal.
std::vector<ChatEvent> session_info_update(UpdateDispatchState& state, const std::string& kind,
                                           const nlohmann::json& update, bool replay);
// The slash commands that name a skill.
std::vector<ChatEvent> available_commands_update(UpdateDispatchState& state,
                                                 const std::string& kind,
                                                 const nlohmann::json& update, bool replay);
// Background tasks and subagents: live, or only noted as seen in a replay.
std::vector<ChatEvent> background_work(UpdateDispatchState& state, const std::string& kind,
                                       const nlohmann::json& update, bool replay);
// Usage limits the adapter reports.
std::vector<ChatEvent> usage_update(UpdateDispatchState& state, const std::string& kind,
                                    const nlohmann::json& update, bool replay);

}  // namespace session_update

}  // namespace zephrin::agent
