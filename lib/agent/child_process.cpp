#include "agent/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "agent/group_keeper.h"

extern char** environ;

namespace zephrin::agent {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Everything a started child needs before its program runs, prepared before the vfork.
struct ChildSetup {
    pid_t parent = -1;
    const char* program = nullptr;
    char** argv = nullptr;
    char** envp = nullptr;
    const char* cwd = nullptr;
    // Descriptors for standard input, output and error; -1 for the null device.
    int in = -1, out = -1, err = -1;
    // Where the child writes its errno when its program cannot start (closed by the exec).
    int report = -1;
    // The signal mask the parent had before it blocked every signal for the spawn.
    sigset_t mask{};
};

[[noreturn]] void child_failed(int report) {
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
}

// Makes `fd` the child's descriptor `target`, or the null device when `fd` is -1.
void give_stream(int fd, int target, int null_flags, int report) {
    if (fd < 0) {
        fd = ::open("/dev/null", null_flags | O_CLOEXEC);
        if (fd < 0)
            child_failed(report);
    }
    if (fd == target) {
        // Kept across the exec: a descriptor that already sits in its place loses its close flag.
        if (::fcntl(fd, F_SETFD, 0) != 0)
            child_failed(report);
        return;
    }
    if (::dup2(fd, target) < 0)
        child_failed(report);
}

// Runs in the child of a vfork, on the parent's memory while the parent's thread waits: only
// async-signal-safe calls, nothing written but this thread's errno and the stack below this frame.
[[noreturn]] void run_child(const ChildSetup& s) {
    // Signals are blocked across the spawn; a handler of the parent's must never run here, on its
    // memory, so every caught signal goes back to its default before the mask is restored.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            current.sa_handler != SIG_DFL) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            ::sigaction(sig, &fallback, nullptr);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &s.mask, nullptr);
    // The child ends with the application even before the group's watcher is there, or when the
    // watcher could not start: an install or an adapter never runs on under init.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != s.parent)
        ::_exit(127);
    // It leads its own group, so that a kill or a cancel ends what it starts too.
    ::setpgid(0, 0);
    // It must not start with SIGPIPE ignored just because this process ignores it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGPIPE, &fallback, nullptr);
    give_stream(s.in, 0, O_RDONLY, s.report);
    give_stream(s.out, 1, O_WRONLY, s.report);
    give_stream(s.err, 2, O_WRONLY, s.report);
    if (s.cwd && ::chdir(s.cwd) != 0)
        child_failed(s.report);
    ::execve(s.program, s.argv, s.envp);
    child_failed(s.report);
}

}  // namespace

struct ChildCancel::State {
    std::mutex mutex;
    bool cancelled = false;
    // Children not reaped yet (so their ids cannot have been reused).
    std::set<pid_t> children;
    std::stop_source stop;
};

ChildCancel::ChildCancel() : state_(std::make_shared<State>()) {}

void ChildCancel::cancel() const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        state_->cancelled = true;
        // None of these has been reaped (release comes first), so no id here names another process.
        for (pid_t pid : state_->children)
            kill_group(pid);
    }
    // Outside the lock: the stop runs the waits' callbacks, which take locks of their own.
    state_->stop.request_stop();
}

bool ChildCancel::cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::stop_token ChildCancel::stop_token() const {
    return state_->stop.get_token();
}

bool ChildCancel::adopt(pid_t pid) const {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) {
        kill_group(pid);
        return false;
    }
    state_->children.insert(pid);
    return true;
}

void ChildCancel::release(pid_t pid) const {
    std::lock_guard lock(state_->mutex);
    state_->children.erase(pid);
}

Result<CancellableMutex::Lock> CancellableMutex::lock(const ChildCancel& cancel) {
    std::unique_lock guard(mutex_);
    if (cancel.cancelled() ||
        !released_.wait(guard, cancel.stop_token(), [this] { return !held_; }))
        return Error(std::string(kChildCancelled));
    held_ = true;
    return Lock(this);
}

CancellableMutex::Lock::~Lock() {
    if (!mutex_)
        return;
    {
        std::lock_guard guard(mutex_->mutex_);
        mutex_->held_ = false;
    }
    mutex_->released_.notify_all();
}

SpawnedChild::SpawnedChild(SpawnedChild&& other) noexcept
    : pid_(other.pid_),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      watcher_(std::exchange(other.watcher_, -1)),
      cancel_(other.cancel_) {}

SpawnedChild::~SpawnedChild() {
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (!reaped_) {
        kill();
        (void)wait();
    }
}

void SpawnedChild::close_stdin() {
    if (in_ >= 0)
        ::close(std::exchange(in_, -1));
}

void SpawnedChild::kill() {
    if (reaped_)
        return;
    kill_group(pid_);
}

Result<int> SpawnedChild::wait() {
    // Leave the cancel's list while the child is still a zombie: a cancel racing with this wait
    // then either kills the child or no longer knows its id, never a reused one.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR)
            break;
    }
    cancel_.release(pid_);
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0) {
        if (errno != EINTR)
            return os_error("Cannot wait for a child process", errno);
    }
    reaped_ = true;
    reap_group_watcher(std::exchange(watcher_, -1));
    return wstatus;
}

Result<SpawnedChild> spawn_child(const ChildCommand& command, const SpawnOptions& options,
                                 const ChildCancel& cancel) {
    // Parent ends at [0] for reading pipes, [1] for the writing one (stdin).
    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    auto make_pipe = [](Fd& r, Fd& w) -> Result<void> {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return os_error("Cannot create a pipe", errno);
        r.fd = fds[0];
        w.fd = fds[1];
        return ok();
    };
    if (options.in == Stdio::Pipe && options.in_fd < 0)
        ZTRY(make_pipe(in_r, in_w));
    if (options.out == Stdio::Pipe)
        ZTRY(make_pipe(out_r, out_w));
    if (options.err == Stdio::Pipe)
        ZTRY(make_pipe(err_r, err_w));

    if (cancel.cancelled())
        return Error(std::string(kChildCancelled));

    // The inherited environment with the command's variables on top.
    std::vector<std::string> env_strings;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string name(entry.substr(0, eq));
        if (command.env.count(name) || command.env_unset.count(name))
            continue;
        env_strings.emplace_back(entry);
    }
    for (const auto& [name, value] : command.env)
        env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> arg_strings;
    arg_strings.push_back(command.program.string());
    for (const auto& a : command.args)
        arg_strings.push_back(a);
    std::vector<char*> argv;
    for (auto& s : arg_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // What the child does between vfork and exec, decided here: after the vfork only
    // async-signal-safe calls.
    ChildSetup setup;
    setup.parent = ::getpid();
    setup.program = command.program.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.cwd = options.cwd ? options.cwd->c_str() : nullptr;
    setup.in = options.in_fd >= 0 ? options.in_fd : options.in == Stdio::Pipe ? in_r.fd : -1;
    setup.out = options.out == Stdio::Pipe ? out_w.fd : -1;
    setup.err = options.err == Stdio::Pipe ? err_w.fd : -1;
    Fd report_r, report_w;
    ZTRY(make_pipe(report_r, report_w));
    setup.report = report_w.fd;

    // A vfork copies nothing of this process, which a fork would have to (page tables of a large
    // address space, about a millisecond and a half a git run); the child only sets itself up
    // from what was prepared above and runs its program.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &setup.mask);
    const pid_t pid = ::vfork();
    if (pid == 0)
        run_child(setup);
    const int spawn_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
    if (pid < 0)
        return os_error("Cannot start " + command.program.string(), spawn_errno);
    ::setpgid(pid, pid);
    ::close(std::exchange(report_w.fd, -1));
    int child_errno = 0;
    ssize_t n = 0;
    do {
        n = ::read(report_r.fd, &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == sizeof child_errno) {
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        return os_error("Cannot start " + command.program.string(), child_errno);
    }
    SpawnedChild child(pid, std::exchange(in_w.fd, -1), std::exchange(out_r.fd, -1),
                       std::exchange(err_r.fd, -1), cancel);
    // Nothing the child starts outlives this process, however this process ends.
    if (options.watch == GroupWatch::Watched)
        child.set_group_watcher(start_group_watcher(pid));
    // A cancel during the start: the child is killed already, and the handle reaps it.
    if (!cancel.adopt(pid))
        return Error(std::string(kChildCancelled));
    return child;
}

Result<ProcessOutput> collect_output(SpawnedChild& child) {
    // With no deadline the wait ends only with the child's output and exit.
    auto output = ZTRY(collect_output_until(child, SteadyTime::max(), system_clock()));
    return std::move(*output);
}

Result<std::optional<ProcessOutput>> collect_output_until(SpawnedChild& child, SteadyTime deadline,
                                                          const Clock& clock) {
    // A manual clock cannot time a poll: its wake writes to this pipe instead. Shared with the
    // wake, which may still run after the wait has ended.
    struct WakePipe {
        Fd read, write;
    };
    auto wake = std::make_shared<WakePipe>();
    std::uint64_t token = 0;
    if (clock.manual()) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return os_error("Cannot create a pipe", errno);
        wake->read.fd = fds[0];
        wake->write.fd = fds[1];
        token = clock.at(deadline, [wake] {
            char byte = 1;
            (void)!::write(wake->write.fd, &byte, 1);
        });
    }
    struct CancelWake {
        const Clock& clock;
        std::uint64_t token;
        ~CancelWake() {
            if (token)
                clock.cancel(token);
        }
    } cancel_wake{clock, token};

    ProcessOutput result;
    Fd out_r{child.take_stdout()}, err_r{child.take_stderr()};
    // The exit is watched through a process descriptor where the kernel has them; elsewhere the
    // wait for the exit after the outputs closed is not bounded.
    Fd exit_fd{static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0))};
    pollfd fds[4] = {
        {out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}, {-1, POLLIN, 0}, {wake->read.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = (out_r.fd >= 0) + (err_r.fd >= 0);
    char buffer[65536];
    while (true) {
        if (open_count == 0) {
            if (exit_fd.fd < 0)
                break;
            fds[2].fd = exit_fd.fd;
        }
        SteadyTime now = clock.now();
        if (now >= deadline)
            return std::optional<ProcessOutput>();
        int timeout = -1;
        if (!clock.manual()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            timeout = static_cast<int>(std::min<long long>(left, 60'000));
        }
        int ready = ::poll(fds, 4, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return os_error("Cannot wait for a child process", errno);
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
        if (fds[3].fd >= 0 && fds[3].revents) {
            while (::read(fds[3].fd, buffer, sizeof buffer) > 0) {
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents)
            break;
    }
    int wstatus = ZTRY(child.wait());
    if (WIFEXITED(wstatus)) {
        result.exited = true;
        result.status = WEXITSTATUS(wstatus);
    }
    return std::optional<ProcessOutput>(std::move(result));
}

Result<ProcessOutput> run_to_completion(const ChildCommand& command, const ChildCancel& cancel,
                                        const std::optional<std::filesystem::path>& cwd) {
    SpawnOptions options;
    options.cwd = cwd;
    auto child = ZTRY(spawn_child(command, options, cancel));
    return collect_output(child);
}

std::filesystem::path system_temp_folder() {
    std::error_code ec;
    auto path = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : path;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80             ? 1
                     : (c & 0xe0) == 0xc0 ? 2
                     : (c & 0xf0) == 0xe0 ? 3
                     : (c & 0xf8) == 0xf0 ? 4
                                          : 0;
        bool ok = len > 0 && i + len <= s.size();
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                ok = false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if (ok && len > 1) {
            ok = !((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                   (len == 4 && cp < 0x10000) || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff));
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

std::string_view trim_whitespace(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

}  // namespace zephrin::agent
