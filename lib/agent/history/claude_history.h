#pragma once

// Claude's own record of a session, read through the "claude-history" helper run with node against
// the Claude adapter's installation of the SDK: which replayed user entries were not typed by a
// person, or the fork of a session just before an edited message. One JSON request in (from an
// unnamed temporary file), one JSON value out. Blocking: the blocking pool only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent/child_process.h"
#include "agent/records/chat_state.h"
#include "agent/records/strict_json.h"
#include "agent/runtime/clock.h"
#include "agent/saved/snapshot.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

inline constexpr std::chrono::seconds kClaudeHistoryDeadline{30};

// Installs what the helper needs and returns the command: node, the helper, the SDK's manifest.
Result<ChildCommand> claude_history_command(AgentStores& stores, const ChildCancel& cancel);

// Runs the helper for `chat` with `request` (to which "session" and "cwd" are added). The 30
// seconds start when the helper does, so installing the adapter does not count against them.
// Tests prepare a stand-in command.
Result<Json> read_claude_history(const ChatState& chat, Json request, const Clock& clock,
                                 const ChildCancel& cancel,
                                 const std::function<Result<ChildCommand>()>& prepare);
// The same with the real helper, installed under the locks of `stores`.
Result<Json> read_claude_history(AgentStores& stores, const ChatState& chat, Json request,
                                 const ChildCancel& cancel);

// The user messages still waiting for the harness: not the agent's, not accepted, no native id.
std::set<std::string> collect_message_ids(const std::vector<Message>& messages);

}  // namespace zephrin::agent
