/*
 * Defines the pane's fixed wording as inline constants, so every source file that includes them
 * shares one definition.
 */
#pragma once

// The texts a terminal pane shows, in one place.

namespace zephrin::terminal_view::texts {

inline constexpr const char* kTerminal = "Terminal";
inline constexpr const char* kCodex = "Codex";
inline constexpr const char* kClaude = "Claude Code";
inline constexpr const char* kPi = "Pi";

// The trailing colon and space lead into a reason, as in "Could not start shell: Directory
// unavailable: " and the path.
inline constexpr const char* kCouldNotStartShell = "Could not start shell: ";
inline constexpr const char* kCouldNotRestore = "Could not restore terminal: ";
inline constexpr const char* kArchivesUnavailable = "Terminal archives are unavailable";
inline constexpr const char* kInvalidArchive = "Invalid terminal archive";
inline constexpr const char* kCannotRemoveArchive = "Cannot remove restored terminal archive: ";

}  // namespace zephrin::terminal_view::texts
