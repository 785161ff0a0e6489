#pragma once

// The texts of the clean-up that every subsystem registers with, and of the home folder that
// every path is told against, in one place.

namespace zephrin::common::text {

// The home folder.
inline constexpr const char* kHomeUnavailable = "Home directory is unavailable";

// Quit.
inline constexpr const char* kNoCleanupThread = "could not start cleanup thread";
inline constexpr const char* kCleanupExceededTwoSeconds =
    "Process/watcher cleanup exceeded two seconds; finishing shutdown";

}  // namespace zephrin::common::text
