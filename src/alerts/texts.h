#pragma once

// The texts the alerts show.

namespace zephrin::alerts::texts {

inline constexpr const char* kCodex = "Codex";
inline constexpr const char* kClaudeCode = "Claude Code";
inline constexpr const char* kPi = "Pi";
inline constexpr const char* kOrvik = "Orvik";

inline constexpr const char* kFinished = "finished";
inline constexpr const char* kNeedsInput = "needs input";
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kNotResponding = "not responding";

inline constexpr const char* kCannotPlaySound = "Cannot play alert sound\n";

}  // namespace zephrin::alerts::texts
