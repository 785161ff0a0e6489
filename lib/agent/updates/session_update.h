#pragma once

// Turns the adapter's `session/update` notifications into chat events: streamed agent text,
// plans, notices, compaction markers, titles, goals, slash commands and usage limits.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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

}  // namespace zephrin::agent
