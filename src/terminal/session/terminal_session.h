#pragma once

// The running shell behind one terminal pane: a pseudo-terminal whose child is the user's login
// shell or a command, the terminal state it draws into, the "PTY reader" thread between them,
// and the channels that carry the terminal's events to the pane on the UI thread.
//
// Threads: the session is created, written to and resized on the UI thread; the reader thread
// parses output into `term` under its lock and feeds the channels without ever waiting (events
// beyond 512 are dropped, wake signals coalesce, only the newest title is kept); dropping a
// session signals and joins, so views drop it on a cleanup thread.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "gui/executor/channel.h"
#include "terminal/core/pty.h"
#include "terminal/core/term.h"
#include "terminal/title/process_inspection.h"
#include "terminal/title/terminal_title.h"

namespace zephrin::terminal_session {

// The terminal state with the one lock the UI thread shares with the reader thread. Hold it only
// briefly, and never while writing to the terminal.
struct LockedTerm {
    std::mutex mutex;
    terminal_core::Term term;
    LockedTerm(uint16_t columns, uint16_t lines, terminal_core::TermEvents events)
        : term(columns, lines, std::move(events)) {}
};

struct TitleSet {
    std::string title;
};
struct PtyWrite {
    std::string bytes;
};
struct Bell {};
using TermEvent =
    std::variant<TitleSet, PtyWrite, Bell, terminal_core::ColorQuery, terminal_core::TextAreaQuery>;

// An archived screen handed to a new session.
struct TerminalRestore {
    std::string output;
    uint16_t columns{80};
    uint16_t lines{24};
};

inline constexpr size_t kEventCapacity = 512;
inline constexpr size_t kTitleLength = 256;

class TerminalSession {
public:
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    const std::shared_ptr<LockedTerm>& term() const { return term_; }
    gui::Receiver<TermEvent>& events() { return events_; }
    gui::Receiver<bool>& wakes() { return wakes_; }
    gui::Receiver<std::string>& titles() { return titles_; }

    const std::string& shell_path() const { return shell_path_; }
    pid_t shell_pid() const { return child_.pid(); }
    int pty_fd() const { return pty_fd_; }
    terminal_core::WindowSize window_size() const { return window_size_; }

    // Writes bytes for the shell; dropped once it ended.
    void write(std::string bytes);
    // Resizes the grid and the terminal; the shell sees the new size.
    void resize(terminal_core::WindowSize size);
    bool is_running() const;
    // The shell's current directory; "The shell has exited" once it ended.
    Result<std::filesystem::path> shell_cwd() const;
    // True when anything but the idle shell runs in the terminal's session (a close then asks).
    bool has_running_process() const;
    // The foreground agent, refreshed at most every 500 ms; true when it changed (the agent
    // tracker then starts over).
    bool refresh_foreground_agent();
    const std::optional<terminal_title::AgentProcess>& foreground_agent() const {
        return agent_cache_.agent;
    }
    // What the titles and screen of the foreground agent told so far.
    terminal_title::AgentTracker& agent_tracker() { return tracker_; }

private:
    friend Result<std::unique_ptr<TerminalSession>> terminal_spawn(
        const std::filesystem::path& directory, const std::string& program,
        const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& environment,
        const std::optional<TerminalRestore>& restore);
    struct Channels;
    TerminalSession(std::shared_ptr<Channels> channels, gui::Receiver<TermEvent> events,
                    gui::Receiver<bool> wakes, gui::Receiver<std::string> titles);
    void shutdown();

    std::shared_ptr<Channels> channels_;
    gui::Receiver<TermEvent> events_;
    gui::Receiver<bool> wakes_;
    gui::Receiver<std::string> titles_;
    std::shared_ptr<LockedTerm> term_;
    terminal_core::PtyChild child_;
    std::unique_ptr<terminal_core::PtyLoop> loop_;
    std::string shell_path_;
    int pty_fd_{-1};
    terminal_core::WindowSize window_size_;
    terminal_title::ForegroundAgentCache agent_cache_;
    terminal_title::AgentTracker tracker_;
};

// The variables of other terminals a shell must not inherit.
const std::vector<std::string>& removed_variables();

// Starts `program` with `arguments` in `directory` through /usr/bin/env on a new terminal,
// replaying `restore` first. TERM, COLORTERM, TERM_PROGRAM and COLORFGBG are set; `environment`
// pairs come after them and win.
Result<std::unique_ptr<TerminalSession>> terminal_spawn(
    const std::filesystem::path& directory, const std::string& program,
    const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::optional<TerminalRestore>& restore);

// The user's login shell: SHELL when set to a non-empty UTF-8 value, else the account's shell,
// else /bin/sh; started with "-l". "Directory unavailable: …" when `directory` is no folder.
Result<std::unique_ptr<TerminalSession>> terminal_spawn_login_shell(
    const std::filesystem::path& directory, const std::optional<TerminalRestore>& restore);

// The login shell program chosen from the SHELL value and the account's shell.
std::string login_shell_program(const char* shell_variable, const char* account_shell);

// Cuts a title to its first 256 characters (Unicode scalar values).
std::string cut_title(std::string_view title);

}  // namespace zephrin::terminal_session
