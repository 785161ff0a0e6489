#pragma once

// The crash watchdog: a second process (this executable with `--diagnostics-watch`, the
// application's process id and its session folder) that reads its standard input until the
// application says "Q" (an orderly quit) or the input ends (the application died). In the second
// case it writes a crash report and shows the folder.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace zephrin::diagnostics {

inline constexpr std::string_view kWatchFlag = "--diagnostics-watch";

// The watchdog as the application sees it.
struct WatchdogChild {
    pid_t pid = -1;
    int input_fd = -1;  // writing end of the child's standard input; -1 once used
    std::optional<int> exit_status;
};

// This run's diagnostics state: the session folder and the watchdog child (either may be absent).
struct Diagnostics {
    std::optional<std::filesystem::path> session_folder;
    std::optional<WatchdogChild> watchdog;
};

// Starts the watchdog child for `session_folder` (canonical).
Result<WatchdogChild> start_watchdog_child(const std::filesystem::path& session_folder);

// Tells the watchdog that the quit is orderly: writes "Q" once and closes the pipe; reaps the
// child when it has already ended. Never waits.
void notify_clean_shutdown(Diagnostics& diagnostics);

// Watches the process through standard input (see above). Returns when it has ended.
void run_crash_watchdog(pid_t pid, const std::filesystem::path& session_folder);

// The process id argument: an optional "+", then decimal digits only, fitting 32 bits unsigned.
std::optional<uint32_t> parse_watch_pid(std::string_view text);

// The watchdog run mode: `args` are the arguments after "--diagnostics-watch".
void watchdog_mode(int argc, char** argv);

}  // namespace zephrin::diagnostics
