#pragma once

// Reading a composer line as a goal command: "/goal …" sets, pauses, resumes or clears the
// session's goal (sent to Codex as its own request), "/compact …" asks for a compaction.

#include <optional>
#include <string>
#include <string_view>

namespace zephrin::agent {

struct GoalCommand {
    enum class Kind { Set, Pause, Resume, Clear, Compact };
    Kind kind = Kind::Set;
    // The rest of the line after the command word, trimmed.
    std::string rest;
    friend bool operator==(const GoalCommand&, const GoalCommand&) = default;
};

std::optional<GoalCommand> parse_goal_command(std::string_view text);

// The `action` of the goal request: "set", "pause", "resume" or "clear"; none for Compact.
std::optional<std::string_view> goal_action(GoalCommand::Kind kind);

}  // namespace zephrin::agent
