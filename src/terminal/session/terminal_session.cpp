/*
 * Starts a shell on a pseudo-terminal, feeds its output to the terminal state and ends the
 * processes of its session when the owner drops it. Output goes from the reader loop into the
 * locked term, whose listeners put events, titles and wake signals on channels; input and new
 * sizes go the other way through the loop. Loop and listeners hold weak pointers, so they do
 * nothing once the session is gone. The term has to exist before the loop starts feeding it.
 */
#include "terminal/session/terminal_session.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/utf8.h"
#include "terminal/core/vterm_library.h"

namespace zephrin::terminal_session {

namespace {

constexpr const char* kEnv = "/usr/bin/env";

void sleep_full(std::chrono::milliseconds d) {
    // sleep_for resumes after interruptions until the whole time passed.
    std::this_thread::sleep_for(d);
}

}  // namespace

// The sending ends the reader thread uses; the channels close when the session goes.
struct TerminalSession::Channels {
    Channels(gui::Sender<TermEvent> e, gui::Sender<bool> w, gui::Sender<std::string> t)
        : events(std::move(e)), wakes(std::move(w)), titles(std::move(t)) {}
    gui::Sender<TermEvent> events;
    gui::Sender<bool> wakes;
    gui::Sender<std::string> titles;
    std::atomic<bool> exited{false};

    // The queue holds one signal, so a send that fails because it is full loses nothing: the view
    // still has a wake to read.
    void wake() { (void)wakes.try_send(true); }
    // A full queue drops the event; waiting here would stall the reader thread and with it the
    // shell's output.
    void event(TermEvent e) { (void)events.try_send(std::move(e)); }
};

// terminal_spawn turns each name into a `-u` option of env. That removal happens after the child
// got its environment, so a listed name passed in `environment` does not reach the shell either.
const std::vector<std::string>& removed_variables() {
    static const std::vector<std::string> names = {"NO_COLOR",
                                                   "ALACRITTY_WINDOW_ID",
                                                   "WINDOWID",
                                                   "TERM_PROGRAM_VERSION",
                                                   "GHOSTTY_BIN_DIR",
                                                   "GHOSTTY_RESOURCES_DIR",
                                                   "GHOSTTY_SHELL_FEATURES",
                                                   "KITTY_WINDOW_ID",
                                                   "WEZTERM_PANE"};
    return names;
}

// Steps over whole characters by their lead byte, so that the cut does not split one. 0xC3 >> 5 is
// 6, a two-byte character: 'é' adds 2 to `i` but 1 to `count`. A sequence broken off at the end
// can carry `i` past the size, hence the min below.
std::string cut_title(std::string_view title) {
    size_t count = 0;
    size_t i = 0;
    while (i < title.size() && count < kTitleLength) {
        auto b = static_cast<unsigned char>(title[i]);
        i += b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
        ++count;
    }
    return std::string(title.substr(0, std::min(i, title.size())));
}

std::string login_shell_program(const char* shell_variable, const char* account_shell) {
    // An empty SHELL would start nothing and the pane would vanish without a word: it counts as
    // unset, as does one that is not UTF-8.
    if (shell_variable && *shell_variable && utf8::is_valid(shell_variable))
        return shell_variable;
    if (account_shell && *account_shell)
        return account_shell;
    return "/bin/sh";
}

TerminalSession::TerminalSession(std::shared_ptr<Channels> channels,
                                 gui::Receiver<TermEvent> events, gui::Receiver<bool> wakes,
                                 gui::Receiver<std::string> titles)
    : channels_(std::move(channels)),
      events_(std::move(events)),
      wakes_(std::move(wakes)),
      titles_(std::move(titles)) {}

// The session object is made before the child, so a return on a later error runs its destructor,
// which kills and reaps a child already started. The loop comes last because its first output
// needs the term and its listeners.
Result<std::unique_ptr<TerminalSession>> terminal_spawn(
    const std::filesystem::path& directory, const std::string& program,
    const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::optional<TerminalRestore>& restore) {
    ZTRY(terminal_core::load_terminal_library());
    auto [events_tx, events_rx] = gui::bounded_channel<TermEvent>(kEventCapacity);
    auto [wakes_tx, wakes_rx] = gui::bounded_channel<bool>(1);
    auto [titles_tx, titles_rx] = gui::coalescing_channel<std::string>();
    auto channels = std::make_shared<TerminalSession::Channels>(
        std::move(events_tx), std::move(wakes_tx), std::move(titles_tx));

    std::unique_ptr<TerminalSession> session(new TerminalSession(
        channels, std::move(events_rx), std::move(wakes_rx), std::move(titles_rx)));

    uint16_t columns = restore ? restore->columns : 80;
    uint16_t lines = restore ? restore->lines : 24;
    // The listener: never blocks the reader thread.
    std::weak_ptr<TerminalSession::Channels> weak = channels;
    terminal_core::TermEvents events;
    events.title = [weak](std::string title) {
        auto c = weak.lock();
        if (!c)
            return;
        // An empty title goes to `titles` alone; no TitleSet event tells of it.
        if (title.empty()) {
            (void)c->titles.try_send(std::string());
        } else {
            std::string cut = cut_title(title);
            (void)c->titles.try_send(cut);
            c->event(TitleSet{std::move(cut)});
        }
        c->wake();
    };
    events.bell = [weak] {
        if (auto c = weak.lock()) {
            c->event(Bell{});
            c->wake();
        }
    };
    events.color_query = [weak](terminal_core::ColorQuery q) {
        if (auto c = weak.lock()) {
            c->event(std::move(q));
            c->wake();
        }
    };
    events.text_area_query = [weak](terminal_core::TextAreaQuery q) {
        if (auto c = weak.lock()) {
            c->event(q);
            c->wake();
        }
    };
    events.pty_write = [weak](std::string bytes) {
        if (auto c = weak.lock()) {
            c->event(PtyWrite{std::move(bytes)});
            c->wake();
        }
    };
    events.cursor_changed = [weak] {
        if (auto c = weak.lock())
            c->wake();
    };
    session->term_ = std::make_shared<LockedTerm>(columns, lines, std::move(events));

    if (restore) {
        std::u32string text = utf8::decode_all(restore->output);
        // Trailing blank lines would push the new prompt down. A text ending in "last line" and
        // four newlines keeps one of them, so the prompt starts on the row right below.
        while (!text.empty() && utf8::is_space(text.back()))
            text.pop_back();
        text.push_back(U'\n');
        std::lock_guard lock(session->term_->mutex);
        session->term_->term.print_plain(text);
    }

    // Env replaces itself with the program and keeps its process id, so child_.pid() is the
    // shell's own id. The nine names become 18 arguments ahead of the program.
    std::vector<std::string> argv = {kEnv};
    for (const auto& name : removed_variables()) {
        argv.push_back("-u");
        argv.push_back(name);
    }
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    std::vector<std::pair<std::string, std::string>> additions = {{"TERM", "xterm-256color"},
                                                                  {"COLORTERM", "truecolor"},
                                                                  {"TERM_PROGRAM", "zephrin"},
                                                                  {"COLORFGBG", "15;0"}};
    additions.insert(additions.end(), environment.begin(), environment.end());

    // The same grid as the term has: a screen restored at 50 by 10 also starts its shell at 50 by
    // 10.
    session->window_size_ = terminal_core::WindowSize{lines, columns, 9, 20};
    session->child_ = ZTRY(terminal_core::spawn_on_pty(
        directory, argv, terminal_core::child_environment(additions), session->window_size_));
    // The session's own descriptor, which refresh_foreground_agent asks for the foreground group;
    // shutdown closes it separately from the one `child_` holds.
    session->pty_fd_ = ::fcntl(session->child_.master(), F_DUPFD_CLOEXEC, 3);
    if (session->pty_fd_ < 0)
        return Error(std::strerror(errno));

    std::weak_ptr<LockedTerm> weak_term = session->term_;
    auto loop = terminal_core::PtyLoop::start(
        session->child_.master(), session->child_.pidfd(),
        terminal_core::PtyLoop::Callbacks{[weak_term, weak](std::string_view bytes) {
                                              // Parsing runs under the lock and the wake comes
                                              // after its release, so the woken view need not wait
                                              // for this call.
                                              if (auto t = weak_term.lock()) {
                                                  std::lock_guard lock(t->mutex);
                                                  t->term.feed(bytes);
                                              }
                                              // New output is what the view must paint.
                                              if (auto c = weak.lock())
                                                  c->wake();
                                          },
                                          [weak] {
                                              if (auto c = weak.lock()) {
                                                  // Stored before the wake, so a view woken by it
                                                  // finds is_running() false.
                                                  c->exited.store(true, std::memory_order_release);
                                                  c->wake();
                                              }
                                          }});
    if (!loop)
        return loop.error();
    session->loop_ = std::move(*loop);

    char resolved[PATH_MAX];
    // /proc shows an executable under its resolved path, and has_running_process compares against
    // that: a /bin/sh that links to /usr/bin/dash is kept as the latter. A bare name that can't be
    // resolved stays as given and still matches as the last path component.
    session->shell_path_ = ::realpath(program.c_str(), resolved) ? std::string(resolved) : program;
    return session;
}

Result<std::unique_ptr<TerminalSession>> terminal_spawn_login_shell(
    const std::filesystem::path& directory, const std::optional<TerminalRestore>& restore) {
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec))
        return Error("Directory unavailable: " + directory.string());
    const passwd* account = ::getpwuid(::getuid());
    std::string program =
        login_shell_program(std::getenv("SHELL"), account ? account->pw_shell : nullptr);
    return terminal_spawn(directory, program, {"-l"}, {}, restore);
}

TerminalSession::~TerminalSession() {
    shutdown();
}

void TerminalSession::write(std::string bytes) {
    if (is_running())
        loop_->write(std::move(bytes));
}

// The grid changes before the pseudo-terminal, so what the shell redraws for the new size meets a
// grid that already has it. The lock covers the grid alone.
void TerminalSession::resize(terminal_core::WindowSize size) {
    if (size == window_size_)
        return;
    window_size_ = size;
    {
        std::lock_guard lock(term_->mutex);
        term_->term.resize(size.columns, size.lines);
    }
    if (loop_)
        loop_->resize(size);
}

bool TerminalSession::is_running() const {
    return !channels_->exited.load(std::memory_order_acquire) && loop_ && !loop_->finished();
}

Result<std::filesystem::path> TerminalSession::shell_cwd() const {
    if (!is_running())
        return Error("The shell has exited");
    return terminal_title::process_cwd(child_.pid());
}

// Answers true when in doubt, for example when the processes can't be listed. Other members are
// looked for before is_running(), because background programs can outlive the shell.
bool TerminalSession::has_running_process() const {
    auto members = terminal_title::session_processes(child_.pid());
    if (!members)
        return true;
    for (pid_t pid : *members)
        if (pid != child_.pid())
            return true;
    if (!is_running())
        return false;
    // A shell that replaced itself with another program counts as running something.
    char buffer[4096];
    std::string link = "/proc/" + std::to_string(child_.pid()) + "/exe";
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer)
        return true;
    // A shell whose file was replaced by an update has " (deleted)" on its link and would
    // otherwise look like another program. After `exec vim` in fish the link ends in vim, not
    // fish, and the answer is true.
    std::string exe = terminal_title::strip_deleted(std::string(buffer, static_cast<size_t>(n)));
    return !terminal_title::path_ends_with(exe, shell_path_);
}

bool TerminalSession::refresh_foreground_agent() {
    // A failure gives -1, for which the refresh finds no agent.
    pid_t group = ::tcgetpgrp(pty_fd_);
    bool changed = terminal_title::refresh_foreground_agent(
        agent_cache_, group, is_running(), child_.pid(), std::chrono::steady_clock::now());
    if (changed)
        tracker_.reset(agent_cache_.agent.has_value());
    return changed;
}

// Sends SIGHUP, SIGTERM and SIGKILL with 40 ms between them, so the pauses alone can take 80 ms.
// `loop_` is null when the spawn failed before the loop started; the signal to the child further
// down then does the work.
void TerminalSession::shutdown() {
    if (loop_) {
        loop_->shutdown();
        pid_t sid = child_.pid();
        // The shell is not reaped before the end of this sequence, so its id (which is also its
        // session's id) cannot be handed to another process meanwhile.
        auto signal_all = [&](int signo) {
            // Listed anew for each signal, so programs started or ended since the last one are
            // accounted for. An empty or failed listing ends the sequence early, without the
            // remaining pauses.
            auto members = terminal_title::session_processes(sid);
            if (!members || members->empty())
                return false;
            for (pid_t pid : *members) {
                if (pid == sid)
                    child_.signal(signo);
                else
                    ::kill(pid, signo);
            }
            return true;
        };
        if (signal_all(SIGHUP)) {
            sleep_full(std::chrono::milliseconds(40));
            if (signal_all(SIGTERM)) {
                sleep_full(std::chrono::milliseconds(40));
                signal_all(SIGKILL);
            }
        }
        loop_.reset();
    }
    if (!child_.has_exited())
        child_.signal(SIGKILL);
    child_.reap();
    if (pty_fd_ >= 0) {
        ::close(pty_fd_);
        pty_fd_ = -1;
    }
}

}  // namespace zephrin::terminal_session
