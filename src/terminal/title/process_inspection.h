#pragma once

// What a terminal pane learns about the processes behind its pseudo-terminal from /proc: which
// agent command-line tool runs in the foreground, whether anything besides the idle shell runs,
// and where the shell currently is. Every query is a handful of small reads; failures count as
// "no agent" or come back as errors, never as guesses.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zephrin::terminal_title {

enum class AgentHarness : uint8_t { Codex, Claude, Pi };

// A detected agent; the start time keeps a reused process id from passing as the same agent.
struct AgentProcess {
    AgentHarness harness;
    pid_t pid;
    uint64_t start_ticks;  // since boot, in clock ticks
    bool operator==(const AgentProcess&) const = default;
};

// The few fields of /proc/PID/stat the inspection reads.
struct ProcStat {
    char state{'?'};
    pid_t parent{0};
    pid_t group{0};
    pid_t session{0};
    uint64_t start_ticks{0};
};
std::optional<ProcStat> read_proc_stat(pid_t pid);
// Parses the text of /proc/PID/stat (the command name may hold spaces and parentheses).
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// True when `path` ends, component by component, with `suffix` ("/opt/bin/codex" ends with
// "codex"; "/opt/bin/mycodex" does not).
bool path_ends_with(std::string_view path, std::string_view suffix);

// The harness an executable path names, or none; `script` is asked for node and bun.
std::optional<AgentHarness> harness_of_executable(std::string_view exe_path);
// The harness of a script run by node or bun, from its first two arguments.
std::optional<AgentHarness> harness_of_script_arguments(const std::vector<std::string>& args);

// A process's arguments from /proc/PID/cmdline (at most 64 KiB); empty when unreadable.
std::vector<std::string> read_proc_cmdline(pid_t pid);

std::optional<AgentProcess> detect_agent_process(pid_t pid, pid_t session_id);
std::optional<AgentHarness> detect_agent_script(pid_t pid);

// The ids of every process (other than 1) of session `session_id`.
Result<std::vector<pid_t>> session_processes(pid_t session_id);
// The members of process group `group` other than its leader, as found among the shell's
// descendants (or in the whole system when the leader has ended), at most `limit`.
std::vector<pid_t> group_members(pid_t group, pid_t shell_pid, size_t limit);
// A process's current directory: the system's error, or one of the fixed texts.
Result<std::filesystem::path> process_cwd(pid_t pid);
// The step after reading the link: `n` as readlink returned it into `buffer`, `error` its errno.
Result<std::filesystem::path> cwd_from_link(ssize_t n, std::string buffer, int error);
// The target of a /proc link, without the " (deleted)" the kernel adds for a removed file.
std::string strip_deleted(std::string link);

// The foreground agent of a terminal, refreshed at most every 500 ms while the foreground
// group stays the same.
struct ForegroundAgentCache {
    std::optional<std::chrono::steady_clock::time_point> last_check;
    pid_t foreground_group{0};
    std::optional<AgentProcess> agent;
};

// Refreshes the cache from the terminal's foreground group `group` (tcgetpgrp of the terminal;
// negative on failure). Returns true when the agent changed.
bool refresh_foreground_agent(ForegroundAgentCache& cache, pid_t group, bool running,
                              pid_t shell_pid, std::chrono::steady_clock::time_point now);

}  // namespace zephrin::terminal_title
