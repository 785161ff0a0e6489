#pragma once

// The harness's earlier sessions for a chat's folder, from the reply to `session/list`, as chat
// records ready to reopen, newest first.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/records/chat_state.h"

namespace zephrin::agent {

// Reads the listed sessions; entries without a text `sessionId` are skipped, and a reply without
// a `sessions` array lists nothing. Sorted by their update time, newest first, stably.
std::vector<ChatState> read_session_list(const nlohmann::json& reply,
                                         const std::filesystem::path& folder, Harness harness);

// Whole seconds since the Unix epoch of an RFC 3339 date-time; none when it is not one or lies
// before the epoch.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text);

}  // namespace zephrin::agent
