/*
 * Runs git as a child process under a deadline, a cancellation token and output caps, and prepares
 * the commands and PATH it runs with. git_command builds the base command, guard_background_read
 * narrows it for unattended reads, and run_git_blocking hands it to run_in, whose single poll loop
 * feeds stdin, drains both outputs and watches for exit and cancellation. Runs broken off inside
 * that loop end through stop_group; a finished run returns its wait status, which git_check_exit
 * turns into output or an error. The PATH comes from one login shell probe, itself made through
 * run_in and then kept for the life of the process.
 */
#include "git/git_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/child_process.h"
#include "base/lowercase.h"
#include "git/path_compare.h"

namespace zephrin::git {
namespace {

using Clock = std::chrono::steady_clock;

// The payload of a run stopped because an output passed its cap.
struct OverLimit {};

// Must stay equal to the marker spelled out in the printf of git_login_shell_path, or the probe's
// answer is not found.
constexpr std::string_view kPathMarker = "ZEPHRIN_GIT_PATH";
// Bounds a shell whose startup files hang; the PATH is then built without the login part.
constexpr std::chrono::milliseconds kProbeTimeout{3'000};

// Sole owner of a descriptor. reset() may be called repeatedly, and the -1 it leaves does double
// duty in run_in: it marks a finished pipe, and poll skips negative descriptors.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Guards path_override(); hold it for each read or write of that value.
std::mutex& override_mutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& path_override() {
    static std::optional<std::string> p;
    return p;
}

// Writing to a pipe whose reader left must fail with EPIPE here, not end this process.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// Keeps unset (nullopt) apart from set but empty, and copies the value because a later change to
// the environment may invalidate getenv's pointer.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string(v);
}

// Empty pieces are kept, so "a::b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t at = text.find(by, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

// Whether the child has exited (a zombie not yet reaped counts), waiting at most `wait`.
bool wait_exit(pid_t pid, int pidfd, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (true) {
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // Rounded up, because a remainder of 0.4 ms rounded down to 0 would make poll spin
            // until the time is reached.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (r > 0)
                return true;
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0 || Clock::now() >= until)
                return false;
        } else {
            siginfo_t info{};
            // With WNOHANG, waitid also returns 0 when no child has exited, so a si_pid that is
            // still 0 is what tells the two apart. WNOWAIT leaves the zombie for child.wait() to
            // collect.
            info.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0)
                return true;
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

// The stop sequence of a failed run: the whole group is asked to end, then killed.
void stop_group(agent::SpawnedChild& child, int pidfd) {
    const pid_t pid = child.pid();
    ::kill(-pid, SIGTERM);
    // This wait does not reap. An exited child stays a zombie, so its pid cannot be reused before
    // the group is signalled once more below.
    bool exited = wait_exit(pid, pidfd, kTermGrace);
    // Helpers git started (ssh, a credential helper) share the group and may outlive it.
    ::kill(-pid, SIGKILL);
    if (!exited) {
        ::kill(pid, SIGKILL);
        exited = wait_exit(pid, pidfd, kKillWait);
    }
    if (exited) {
        (void)child.wait();
        return;
    }
    // A child stuck in the kernel: the error goes back now, the reaping happens aside.
    std::thread([held = std::make_shared<agent::SpawnedChild>(std::move(child))] {}).detach();
}

// Looks the program up on the PATH the command itself carries, so that git is found where its own
// helpers will be searched for. The general search path serves only commands that set no PATH.
std::optional<std::filesystem::path> resolve_program(const agent::ChildCommand& command) {
    if (command.program.is_absolute())
        return command.program;
    agent::SearchPath search;
    auto path = command.env.find("PATH");
    if (path != command.env.end()) {
        for (auto piece : split(path->second, ':'))
            search.emplace_back(piece);
    } else {
        search = agent::agent_search_path();
    }
    return agent::find_executable(search, command.program.string());
}

// Blocks until the child has exited and its pipes are closed, or until the run is broken off. A
// nonzero exit is not an error here: it comes back in wait_status for the caller to judge.
Result<GitOutput> run_in(const agent::ChildCommand& command,
                         const std::optional<std::string>& input, const CancellationToken& token,
                         std::chrono::milliseconds timeout, OutputCaps caps,
                         const std::optional<std::filesystem::path>& cwd, RunFor run_for) {
    if (token.cancelled())
        return interrupted_error(GitInterrupted::Cancelled);
    ignore_sigpipe_once();
    auto program = resolve_program(command);
    if (!program)
        return Error("No executable named " + command.program.string() + " on the PATH")
            .context(std::string(kCannotStartText));
    agent::ChildCommand resolved = command;
    resolved.program = *program;
    agent::SpawnOptions options;
    options.in = input ? agent::Stdio::Pipe : agent::Stdio::Null;
    options.cwd = cwd;
    if (run_for == RunFor::Background)
        options.watch = agent::GroupWatch::Unwatched;
    auto spawned = agent::spawn_child(resolved, options, agent::ChildCancel());
    if (!spawned)
        return std::move(spawned).error().context(std::string(kCannotStartText));
    agent::SpawnedChild& child = *spawned;
    if (child.pid() <= 0)
        return Error("Git process has no PID");
    // The clock starts after the spawn, so finding and starting the program does not use up the
    // timeout.
    const auto deadline = Clock::now() + timeout;

    // A pidfd becomes readable when the child exits, which lets one poll cover exit and pipes
    // together. If the call fails, fd is -1 and the loop falls back to short waits with waitid.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
    Fd in(child.take_stdin()), out(child.take_stdout()), err(child.take_stderr());
    // A blocking write of a large chunk could stall on a full pipe while git itself waits for its
    // output to be read, and neither side would move on.
    if (in.fd >= 0)
        ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    // The write branch closes stdin only after it has sent some bytes, so an empty input must be
    // closed here for the child to see end of file.
    if (input && input->empty())
        in.reset();

    GitOutput result;
    bool exited = false;
    // Closes our pipe ends before stopping the group. stop_group may move `child` away, so nothing
    // may use it after this call.
    auto fail = [&](Error e) -> Result<GitOutput> {
        in.reset();
        out.reset();
        err.reset();
        stop_group(child, pidfd.fd);
        return e;
    };
    char buffer[65536];
    while (true) {
        // Exit alone is not enough: output may still sit in the pipes, and a helper that inherited
        // them can go on writing after git has ended. Closed pipes alone are not enough either, as
        // the status is still due.
        if (in.fd < 0 && out.fd < 0 && err.fd < 0 && exited)
            break;
        // Tested before the deadline, so a run that is both cancelled and late reports Cancelled.
        if (token.cancelled())
            return fail(interrupted_error(GitInterrupted::Cancelled));
        const auto now = Clock::now();
        if (now >= deadline)
            return fail(interrupted_error(GitInterrupted::TimedOut));
        // The order is relied on below: 0 and 1 pair with the sinks, 2 is stdin and 3 the exit.
        // Once the exit is seen its slot becomes -1, since a pidfd that stays readable would make
        // poll return at once each time.
        pollfd fds[5] = {{out.fd, POLLIN, 0},
                         {err.fd, POLLIN, 0},
                         {in.fd, POLLOUT, 0},
                         {exited ? -1 : pidfd.fd, POLLIN, 0},
                         {token.wake_fd(), POLLIN, 0}};
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // The cap keeps the value within int. A longer timeout just takes more passes, as the
        // deadline is checked again on each one.
        int wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
        // Without a process descriptor the exit is looked for every few milliseconds.
        if (pidfd.fd < 0 && !exited)
            wait_ms = std::min(wait_ms, 10);
        int ready = ::poll(fds, 5, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error("Cannot wait for Git", errno));
        }
        std::string* sinks[2] = {&result.out, &result.err};
        const size_t limits[2] = {caps.out, caps.err};
        Fd* pipes[2] = {&out, &err};
        for (int i = 0; i < 2; ++i) {
            if (pipes[i]->fd < 0 || fds[i].revents == 0)
                continue;
            // Never more than one byte past the cap is kept.
            const size_t room = limits[i] + 1 - sinks[i]->size();
            // room is at least 1, because a sink past its limit has already ended the run; a
            // request for 0 bytes would return 0 and look like end of file. With a cap of 10 and
            // 10 bytes held, room is 1: end of file then passes, and an eleventh byte fails the
            // run. One read per wakeup also keeps this blocking pipe from stalling the loop.
            ssize_t n = ::read(pipes[i]->fd, buffer, std::min(sizeof buffer, room));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
                if (sinks[i]->size() > limits[i])
                    return fail(Error(std::string(kOverLimitText)).with_payload(OverLimit{}));
            } else if (n == 0) {
                pipes[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return fail(os_error("Cannot read Git output", errno));
            }
        }
        if (in.fd >= 0 && fds[2].revents) {
            // A short write is normal on a non-blocking pipe; `written` remembers where the next
            // pass resumes.
            const size_t chunk = std::min<size_t>(input->size() - written, 65536);
            ssize_t n = ::write(in.fd, input->data() + written, chunk);
            if (n > 0) {
                written += static_cast<size_t>(n);
                if (written == input->size())
                    in.reset();
            } else if (n < 0 && errno == EPIPE) {
                // Git stopped reading: what it read is all it wanted.
                in.reset();
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return fail(os_error("Cannot write Git input", errno));
            } else if (fds[2].revents & (POLLERR | POLLHUP)) {
                in.reset();
            }
        }
        if (!exited) {
            if (pidfd.fd >= 0)
                exited = fds[3].revents != 0;
            else
                exited = wait_exit(child.pid(), -1, std::chrono::milliseconds(0));
        }
    }
    // The exit has been seen but not reaped, so this collects the status without a further wait.
    auto status = child.wait();
    if (!status)
        return std::move(status).error();
    result.wait_status = *status;
    return result;
}

}  // namespace

// Shared by the copies of a token, so cancelling one cancels them all, and the descriptor closes
// with the last copy.
struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    int fd{-1};
    State() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (fd >= 0)
            ::close(fd);
    }
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    // The flag is set before the descriptor is written, so a loop woken by it finds cancelled()
    // true. Only the first call writes. Nothing here reads the eventfd back, so it stays readable
    // and wakes each run that shares the token, including one that starts to poll later.
    if (state_->cancelled.exchange(true))
        return;
    uint64_t one = 1;
    if (state_->fd >= 0)
        (void)!::write(state_->fd, &one, sizeof one);
}

bool CancellationToken::cancelled() const {
    return state_->cancelled.load();
}

// May be -1 when no eventfd could be made. poll then skips it, and the flag is noticed on the
// loop's next pass.
int CancellationToken::wake_fd() const {
    return state_->fd;
}

// OverLimit is private to this file, so callers tell this failure apart through here and not by
// its text.
bool output_over_limit(const Error& error) {
    return error.find_payload<OverLimit>() != nullptr;
}

Error interrupted_error(GitInterrupted why) {
    return Error(std::string(why == GitInterrupted::Cancelled ? kCancelledText : kTimedOutText))
        .with_payload(why);
}

// Goes by the payload rather than the wording, so context added on the way up does not hide an
// interruption.
std::optional<GitInterrupted> find_interrupted(const Error& error) {
    if (const auto* why = error.find_payload<GitInterrupted>())
        return *why;
    return std::nullopt;
}

bool GitOutput::success() const {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

// Empty when a signal ended the process, as there is no exit code then.
std::optional<int> GitOutput::exit_code() const {
    if (!WIFEXITED(wait_status))
        return std::nullopt;
    return WEXITSTATUS(wait_status);
}

// Takes the raw wait status, not an exit code: on Linux 256 reads "exit status: 1" and 9 reads
// "signal: 9 (SIGKILL)".
std::string status_text(int wait_status) {
    if (WIFEXITED(wait_status))
        return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        const int sig = WTERMSIG(wait_status);
        const char* abbrev = ::sigabbrev_np(sig);
        std::string text = "signal: " + std::to_string(sig);
        if (abbrev)
            text += std::string(" (SIG") + abbrev + ")";
        if (WCOREDUMP(wait_status))
            text += " (core dumped)";
        return text;
    }
    return "unknown wait status: " + std::to_string(wait_status);
}

// Callers append the subcommand and its arguments after the folder. The unset variables would
// otherwise let an inherited GIT_DIR or index file point git at another repository in spite of -C.
agent::ChildCommand git_command(const std::filesystem::path& folder) {
    agent::ChildCommand command;
    command.program = "git";
    command.args = {"--no-pager", "--literal-pathspecs", "--no-optional-locks", "-C",
                    folder.string()};
    command.env["PATH"] = git_login_shell_path();
    // Git fails at once instead of waiting for a password nobody can type; "terminal prompts
    // disabled" is one of the phrases classify_git_error knows.
    command.env["GIT_TERMINAL_PROMPT"] = "0";
    // Keeps git's messages untranslated, which the English phrases in classify_git_error depend
    // on.
    command.env["LC_ALL"] = "C";
    // The `true` program exits with success at once, so a command that opens an editor accepts the
    // prepared text.
    command.env["GIT_EDITOR"] = "true";
    command.env_unset = {
        "GIT_DIR",        "GIT_WORK_TREE",        "GIT_INDEX_FILE",
        "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES"};
    return command;
}

void guard_background_read(agent::ChildCommand& command,
                           const std::vector<std::string>& filter_drivers) {
    // The -c options must come before the subcommand. After git_command they land right behind the
    // folder, and without -C they go to the very front. A -C must be followed by its folder, which
    // the step of 2 skips.
    auto at = std::find(command.args.begin(), command.args.end(), "-C");
    at = at == command.args.end() ? command.args.begin() : at + 2;
    // Signatures shown by a log (the stash list is one) are checked by the configured gpg.
    command.args.insert(at, {"-c", "core.fsmonitor=false", "-c", "log.showSignature=false"});
    // A partial clone fetches a missing object for a read; the transport runs what the
    // repository names (an ssh command, the remote's upload program, an "ext::" command, a
    // credential helper), and a protocol allowed by name in the configuration outranks
    // protocol.allow. An empty list here outranks both: no transport at all.
    command.env["GIT_ALLOW_PROTOCOL"] = "";
    // Git reads numbered key and value pairs from the environment, counted from 0. Two drivers
    // give four settings each, so numbers 0 to 7 and a count of 8.
    size_t count = 0;
    auto set = [&](const std::string& key, const char* value) {
        command.env["GIT_CONFIG_KEY_" + std::to_string(count)] = key;
        command.env["GIT_CONFIG_VALUE_" + std::to_string(count)] = value;
        ++count;
    };
    for (const std::string& name : filter_drivers) {
        set("filter." + name + ".clean", "");
        set("filter." + name + ".smudge", "");
        set("filter." + name + ".process", "");
        set("filter." + name + ".required", "false");
    }
    // Written last, when the count is final, and also when it is 0, so that the command sets its
    // own count in either case.
    command.env["GIT_CONFIG_COUNT"] = std::to_string(count);
}

// Reads records that end in NUL, each a key, a newline and a value. "filter.lfs.clean" has its
// last dot at 10, so the name is the 3 characters from 7, "lfs". A name may itself hold dots:
// "filter.a.b.clean" gives "a.b". Each name is returned once, in order of first sight.
std::vector<std::string> filter_drivers_in(std::string_view listing) {
    std::vector<std::string> names;
    while (!listing.empty()) {
        size_t end = listing.find('\0');
        std::string_view record = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        std::string_view key = record.substr(0, record.find('\n'));
        if (!key.starts_with("filter."))
            continue;
        const size_t last = key.rfind('.');
        // Index 6 is the dot right after "filter", so a key such as "filter.x" has no driver name
        // between two dots.
        if (last <= 6)
            continue;
        std::string name(key.substr(7, last - 7));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

// True when autocrlf is unset or false and filemode is not switched off. "input" is not a false
// value, so core.autocrlf=input gives false. The listing has the same record format as in
// filter_drivers_in.
bool worktree_bytes_kept_in(std::string_view listing) {
    // The last setting of a key wins, as in git; a key without a value is true.
    std::optional<std::string_view> autocrlf, file_mode;
    while (!listing.empty()) {
        size_t end = listing.find('\0');
        std::string_view record = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        const size_t newline = record.find('\n');
        std::string_view key = record.substr(0, newline);
        std::string_view value =
            newline == std::string_view::npos ? "true" : record.substr(newline + 1);
        if (key == "core.autocrlf")
            autocrlf = value;
        else if (key == "core.filemode")
            file_mode = value;
    }
    auto is_false = [](std::string_view v) {
        std::string lower = ascii_lowercase(v);
        return lower == "false" || lower == "no" || lower == "off" || lower == "0";
    };
    return (!autocrlf || is_false(*autocrlf)) && !(file_mode && is_false(*file_mode));
}

Result<GitOutput> run_git_blocking(const agent::ChildCommand& command,
                                   const std::optional<std::string>& input,
                                   const CancellationToken& token,
                                   std::chrono::milliseconds timeout, OutputCaps caps,
                                   RunFor run_for) {
    return run_in(command, input, token, timeout, caps, std::nullopt, run_for);
}

// Success returns stdout untouched. A failure joins stderr and then stdout, trimmed and made valid
// UTF-8, since some git commands explain a failure on stdout; the exit status is used only if both
// are blank.
Result<std::string> git_check_exit(const GitOutput& output) {
    if (output.success())
        return output.out;
    std::string text;
    for (const std::string* stream : {&output.err, &output.out}) {
        std::string decoded(agent::trim_whitespace(agent::utf8_lossy(*stream)));
        if (decoded.empty())
            continue;
        if (!text.empty())
            text += '\n';
        text += decoded;
    }
    if (text.empty())
        text = "Git exited with " + status_text(output.wait_status);
    return Error(std::move(text));
}

// Text printed by the shell's startup files ends up in other fields: "hi", marker, "/usr/bin" and
// "" yield "/usr/bin".
std::optional<std::string> probe_login_path(std::string_view probe_output) {
    auto fields = split(probe_output, '\0');
    // The marker must be followed by a NUL: the last field has none after it.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i] == kPathMarker)
            return std::string(fields[i + 1]);
    }
    return std::nullopt;
}

// Order is priority: the login shell's entries, this process's own, the home folder's, then the
// fixed ones. The first of two equal folders stays, so "/a:/b" and "/b:/c" begin the result as
// "/a:/b:/c".
std::string build_git_path(std::optional<std::string_view> login_path,
                           std::optional<std::string_view> own_path,
                           std::optional<std::string_view> home) {
    std::vector<std::string> entries;
    if (login_path)
        for (auto piece : split(*login_path, ':'))
            entries.emplace_back(piece);
    if (own_path)
        for (auto piece : split(*own_path, ':'))
            entries.emplace_back(piece);
    // A home holding ':' cannot be written into a PATH: its folder is left out.
    if (home && home->find(':') == std::string_view::npos)
        entries.push_back((std::filesystem::path(*home) / ".local/bin").string());
    for (const char* fixed :
         {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        entries.emplace_back(fixed);
    std::vector<std::string> kept;
    for (auto& entry : entries) {
        // An empty or relative entry would be resolved against the child's current folder, so only
        // absolute ones are kept.
        if (entry.empty() || entry.front() != '/')
            continue;
        bool seen = std::any_of(kept.begin(), kept.end(),
                                [&](const std::string& k) { return same_path(k, entry); });
        if (!seen)
            kept.push_back(std::move(entry));
    }
    std::string joined;
    for (const auto& k : kept) {
        if (!joined.empty())
            joined += ':';
        joined += k;
    }
    return joined;
}

const std::string& git_login_shell_path() {
    {
        std::lock_guard lock(override_mutex());
        if (path_override()) {
            // Kept alive per thread so the reference outlives the lock.
            thread_local std::string copy;
            // The next call on this thread overwrites the copy, so a caller must not hold the
            // reference across calls while an override is set.
            copy = *path_override();
            return copy;
        }
    }
    // The first caller pays for the probe, and others arriving meanwhile wait for it. The probe
    // command is built by hand because git_command calls this function and would re-enter the
    // initialisation.
    static const std::string path = [] {
        const std::string shell = env_value("SHELL").value_or("/bin/zsh");
        const auto home = env_value("HOME");
        agent::ChildCommand probe;
        probe.program = shell;
        // A login and interactive shell reads the startup files where users extend their PATH. The
        // NULs around the value separate it from whatever those files print.
        probe.args = {"-lic", "printf '\\0ZEPHRIN_GIT_PATH\\0%s\\0' \"$PATH\""};
        std::optional<std::string> login;
        auto out =
            run_in(probe, std::nullopt, CancellationToken(), kProbeTimeout, {},
                   home ? std::optional<std::filesystem::path>(*home) : std::nullopt, RunFor::User);
        // The shell's exit status is not looked at: if the marker was printed, the value counts. A
        // failed probe leaves the process's own PATH and the fixed folders.
        if (out)
            login = probe_login_path(out->out);
        const auto own = env_value("PATH");
        return build_git_path(login, own, home);
    }();
    return path;
}

// Passing nullopt returns to the probed path. The override is checked before the static is
// touched, so tests that set it first start no shell.
void override_git_path_for_testing(std::optional<std::string> path) {
    std::lock_guard lock(override_mutex());
    path_override() = std::move(path);
}

}  // namespace zephrin::git
