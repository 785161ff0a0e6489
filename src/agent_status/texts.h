#pragma once

// The texts an agent's status is told in: the agent's name and what it did.

namespace zephrin::agent_status::texts {

inline constexpr const char* kCodex = "Codex";
inline constexpr const char* kClaudeCode = "Claude Code";
inline constexpr const char* kPi = "Pi";
inline constexpr const char* kOrvik = "Orvik";

inline constexpr const char* kFinished = "finished";
inline constexpr const char* kNeedsInput = "needs input";
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kNotResponding = "not responding";

}  // namespace zephrin::agent_status::texts
