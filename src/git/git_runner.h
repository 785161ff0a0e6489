#pragma once

// The one way this program runs `git`: a fixed command line and environment (no pager, no prompt,
// no editor, literal pathspecs, no optional locks, no repository location inherited from a hook),
// the child leading its own process group, standard input written while both outputs are read,
// each output capped as it arrives, a time limit and a cancellation token. A run that fails after
// the start stops the whole group: SIGTERM, up to 250 ms for git to leave, then SIGKILL.
//
// A run blocks its thread: call it from background work only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::git {

// Shared between copies: cancelling one cancels every run and lock wait made with any of them.
class CancellationToken {
public:
    CancellationToken();

    // Any thread; later calls do nothing.
    void cancel() const;
    bool cancelled() const;
    // Readable once cancelled, for a poll that waits on a child too.
    int wake_fd() const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
        return a.state_ == b.state_;
    }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A run stopped from outside; recognised by type (the error's payload), never by its text.
enum class GitInterrupted { Cancelled, TimedOut };

inline constexpr std::string_view kCancelledText = "Git operation cancelled";
inline constexpr std::string_view kTimedOutText = "Git operation timed out";
inline constexpr std::string_view kOverLimitText = "Git command output exceeds the size limit";
inline constexpr std::string_view kCannotStartText = "Cannot start Git process";

Error interrupted_error(GitInterrupted why);
// Whether `error` is a run's output growing past its cap.
bool output_over_limit(const Error& error);
// The interruption somewhere in `error`'s chain, if it is one.
std::optional<GitInterrupted> find_interrupted(const Error& error);

inline constexpr size_t kStdoutCap = 64u << 20;
inline constexpr size_t kStderrCap = 4u << 20;
inline constexpr std::chrono::milliseconds kRunTimeout{30'000};
inline constexpr std::chrono::milliseconds kTermGrace{250};
inline constexpr std::chrono::milliseconds kKillWait{1'000};

struct GitOutput {
    std::string out;
    std::string err;
    // The raw wait status.
    int wait_status{0};

    bool success() const;
    // The exit code of a normal exit.
    std::optional<int> exit_code() const;
};

// "exit status: 1", "signal: 9 (SIGKILL)", with " (core dumped)" when a core was written.
std::string status_text(int wait_status);

// Caps of one run's outputs; tests shrink them.
struct OutputCaps {
    size_t out{kStdoutCap};
    size_t err{kStderrCap};
};

// `git --no-pager --literal-pathspecs --no-optional-locks -C <folder>`, with the fixed
// environment; the caller appends the subcommand and its arguments.
agent::ChildCommand git_command(const std::filesystem::path& folder);

// Whom a run serves. What the program reads on its own (a status, the panel's refresh, the sides
// of a diff) is a background read: a repository's configuration must not make it run a program
// (a cloned or downloaded repository would run code because a panel is open), so it runs with
// the file-system monitor off, signatures not shown (so never checked), no transport allowed (a
// partial clone's fetch of a missing object), every filter driver of `filter_drivers` emptied
// (no clean, smudge or process command, none required), and without a watcher process (it ends
// within moments by itself). No read of the program makes git show a diff through a text
// conversion or an external diff, nor starts a pager (--no-pager, output to a pipe); the index of
// a conversion is written with hooks off. What the user asked for (a commit with its hooks, a stage
// through the repository's filters, a push) runs as git runs it.
enum class RunFor : uint8_t { Background, User };

// Makes `command` a background read; the options go right after "-C <folder>". Filter drivers
// are emptied through the environment's configuration pairs, so no name can be misread.
void guard_background_read(agent::ChildCommand& command,
                           const std::vector<std::string>& filter_drivers);

// The names of the filter drivers a configuration listing (`git config --null --list`) defines:
// the subsection of every "filter.<name>.<key>" entry, each once, in order of appearance.
std::vector<std::string> filter_drivers_in(std::string_view config_listing);
// Whether a configuration listing (as above) stores a working-tree file as its bytes, with the
// mode its executable bit gives, when no attribute of the file asks for a conversion.
bool worktree_bytes_kept_in(std::string_view config_listing);

// Runs `command` to its end. `input`, when given (even empty), is written to standard input and
// then closed; otherwise standard input is the null device. The exit status is not judged.
// A background read starts without a watcher; its command is guarded by the caller.
Result<GitOutput> run_git_blocking(const agent::ChildCommand& command,
                                   const std::optional<std::string>& input,
                                   const CancellationToken& token,
                                   std::chrono::milliseconds timeout, OutputCaps caps = {},
                                   RunFor run_for = RunFor::User);

// Standard output of a successful run; otherwise an error of standard error and standard output
// (trimmed, lossily decoded, joined by a line feed), or "Git exited with <status>".
Result<std::string> git_check_exit(const GitOutput& output);

// The PATH git runs with: the login shell's PATH, this process's, ~/.local/bin and the usual
// system folders. Computed by the first call of the process (the first `git_command`), which
// runs the user's login shell and its start-up files; concurrent first callers wait for it, and
// every later call returns the same string.
const std::string& git_login_shell_path();
// The PATH pieces joined as `git_login_shell_path` does, for a given login PATH, own PATH and home.
std::string build_git_path(std::optional<std::string_view> login_path,
                           std::optional<std::string_view> own_path,
                           std::optional<std::string_view> home);
// The login PATH out of the probe's standard output, if its marker is there.
std::optional<std::string> probe_login_path(std::string_view probe_output);

// Tests point git at another PATH (a folder without git, say); none goes back to the real one.
void override_git_path_for_testing(std::optional<std::string> path);

}  // namespace zephrin::git
