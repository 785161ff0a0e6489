#pragma once

// What a chat connection remembers between the session updates of one session: the streamed
// message in progress, the tool calls seen, and the background tasks and sub-agents the harness
// reported. Built when a session is opened or loaded; carried over when the same session is
// loaded again.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/records/child.h"
#include "agent/records/harness.h"
#include "agent/saved/snapshot.h"

namespace zephrin::agent {

struct ToolStatus {
    bool done = false;
    bool failed = false;
};

// A sub-agent as the connection follows it: the record shown, plus the line counts last taken
// from each of its tool calls, so a growing diff adds only its growth.
struct TrackedChild {
    Child child;
    std::map<std::string, std::array<uint32_t, 2>> step_lines;
};

struct UpdateDispatchState {
    // The chat's own session; updates of any other session belong to sub-agents.
    std::string session_id;
    // Background tasks in the order they were spawned.
    std::vector<Background> background;
    std::optional<std::string> current_message_id;
    bool current_from_update = false;
    // Every tool call id seen in this session, with its last known status.
    std::unordered_map<std::string, ToolStatus> tool_status;
    // The `tool_call` update of each tool that is not done yet: what a permission request names.
    std::unordered_map<std::string, nlohmann::json> open_tools;
    // Sub-agents by their session id.
    std::map<std::string, TrackedChild> children;
    // Task and sub-agent ids seen spawned or finished, so a reload does not bring finished ones
    // back.
    std::set<std::string> seen_tasks;
    std::set<std::string> seen_subagents;
    // Orvik only: command tool calls whose output streams in pieces, and whether any was streamed.
    std::optional<std::map<std::string, bool>> orvik_output;
    // Numbers notices and compaction markers.
    std::uint64_t item_counter = 0;
    bool orvik_notice_filter = false;

    static UpdateDispatchState create(std::string session_id, Harness harness);

    // A background task or a sub-agent that is still working.
    bool has_running_work() const;
};

}  // namespace zephrin::agent
