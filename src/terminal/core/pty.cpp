/*
 * Starts a program on a new pseudo-terminal and runs the thread that carries its input, output and
 * window sizes. `spawn_on_pty` returns a `PtyChild`, which owns the terminal's master side and the
 * pidfd; `PtyLoop` borrows both, so the loop has to be shut down before the child object goes.
 * Other threads reach the loop through a queue guarded by `mutex_` and an eventfd that wakes its
 * `poll`. The callbacks run on the loop's own thread.
 */
#include "terminal/core/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace zephrin::terminal_core {

namespace {

// Takes the code as an argument so that callers can save `errno` before cleanup calls overwrite
// it.
Error errno_error(int code) {
    return Error(std::strerror(code));
}

// Returns -1 with `errno` set on failure. The kernel marks the new descriptor close-on-exec by
// itself.
int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

// The source is left with descriptors of -1 and `reaped_` true, so its destructor closes nothing
// and its `signal` and `reap` return at once.
PtyChild::PtyChild(PtyChild&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

PtyChild& PtyChild::operator=(PtyChild&& other) noexcept {
    // Without this check a self-move would close the descriptors and then move from the destroyed
    // object.
    if (this != &other) {
        this->~PtyChild();
        new (this) PtyChild(std::move(other));
    }
    return *this;
}

// Neither signals nor collects the child. An owner that wants it collected calls `reap` first, as
// the pidfd is gone afterwards.
PtyChild::~PtyChild() {
    if (master_ >= 0)
        ::close(master_);
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool PtyChild::has_exited() const {
    if (pidfd_ < 0)
        return true;
    // A pidfd turns readable when its process ends; the zero timeout makes this a check that never
    // waits.
    pollfd p{pidfd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void PtyChild::signal(int signo) const {
    if (pidfd_ >= 0 && !reaped_)
        ::syscall(SYS_pidfd_send_signal, pidfd_, signo, nullptr, 0);
}

// Blocks until the child has ended, so a caller that can't wait sends a fatal signal first. An
// interrupted wait is taken up again.
void PtyChild::reap() {
    if (reaped_ || pidfd_ < 0)
        return;
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) !=
               0 &&
           errno == EINTR) {
    }
    reaped_ = true;
}

// Replaces values in place and appends new names: A=1, B=2 with the additions A=3, C=4 gives A=3,
// B=2, C=4.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> env;
    std::map<std::string, size_t> position;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        // An entry without '=' is its own name, since `substr` then takes the whole text.
        std::string name = entry.substr(0, entry.find('='));
        position[name] = env.size();
        env.push_back(std::move(entry));
    }
    for (const auto& [name, value] : additions) {
        std::string entry = name + "=" + value;
        if (auto it = position.find(name); it != position.end()) {
            env[it->second] = std::move(entry);
        } else {
            position[name] = env.size();
            env.push_back(std::move(entry));
        }
    }
    return env;
}

Result<PtyChild> spawn_on_pty(const std::filesystem::path& directory,
                              const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment, WindowSize size) {
    if (argv.empty())
        return Error("No program to start");
    // Everything the child needs is prepared before the fork: after it, only calls that are safe
    // in a forked copy of a threaded process may run.
    std::vector<char*> args;
    // The pointers borrow from the caller's strings, which outlive the fork; the cast is there
    // because `execve` takes non-const pointers.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string dir = directory.string();

    // Tells the parent whether the exec worked. Both ends are close-on-exec, so a successful exec
    // closes the child's end and the parent reads end of file; a failure sends the error code
    // instead.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno_error(errno);
    // Rows, columns, then the pixel width and height: the default 80x24 with cells of 9x20 gives
    // 720 by 480.
    winsize ws{size.lines, size.columns,
               static_cast<unsigned short>(size.columns * size.cell_width),
               static_cast<unsigned short>(size.lines * size.cell_height)};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        // Saved first, since the `close` calls may change `errno`.
        int code = errno;
        ::close(report[0]);
        ::close(report[1]);
        return errno_error(code);
    }
    if (pid == 0) {
        ::close(report[0]);
        // A blocked signal stays blocked across an exec, so the mask is emptied here.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals would stay ignored after the exec. The descriptors from 3 up are then
        // marked close-on-exec rather than closed, because `report[1]` must still carry an error.
        for (int s = 1; s < NSIG; ++s)
            ::signal(s, SIG_DFL);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        int code = 0;
        if (::chdir(dir.c_str()) != 0)
            code = errno;
        else {
            ::execve(args[0], args.data(), envp.data());
            // `execve` returns only on failure. `_exit` then ends the forked copy without running
            // the parent's exit handlers or flushing its copied buffers.
            code = errno;
        }
        (void)!::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent's write end had to be closed before this read: while it is open, a successful
    // exec would never show as end of file.
    int child_error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // A full code means the program never started. No `PtyChild` will own this child, so it is
    // collected here.
    if (n == sizeof child_error) {
        ::close(master);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return errno_error(child_error);
    }
    // The child has not been waited for yet, so `pid` still names it even if it has already ended.
    int pidfd = pidfd_open(pid);
    if (pidfd < 0) {
        int code = errno;
        ::kill(pid, SIGKILL);
        ::close(master);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return errno_error(code);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The master is non-blocking by now, which `PtyLoop::run` relies on: its read loop stops at
    // EAGAIN.
    return PtyChild(master, pid, pidfd);
}

Result<std::unique_ptr<PtyLoop>> PtyLoop::start(int master, int pidfd, Callbacks callbacks) {
    std::unique_ptr<PtyLoop> loop(new PtyLoop());
    // The members are set before the thread starts, because `run` reads them without the lock.
    loop->master_ = master;
    loop->pidfd_ = pidfd;
    loop->callbacks_ = std::move(callbacks);
    loop->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (loop->wake_fd_ < 0)
        return errno_error(errno);
    try {
        loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        ::close(loop->wake_fd_);
        // Keeps the destructor, which runs as `loop` goes out of scope, from writing to or closing
        // the descriptor again.
        loop->wake_fd_ = -1;
        return Error(e.what());
    }
    return loop;
}

PtyLoop::~PtyLoop() {
    // The thread uses `wake_fd_` until it is joined, so the descriptor is closed after that.
    shutdown();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

// Queues first and wakes second, so the loop finds the message when it wakes. Once `stop_` is set,
// messages are dropped.
void PtyLoop::post(Message message) {
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
        messages_.push_back(std::move(message));
    }
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

void PtyLoop::write(std::string bytes) {
    post(std::move(bytes));
}

void PtyLoop::resize(WindowSize size) {
    post(size);
}

// Must not be called from a callback, since those run on the thread being joined. A repeated call
// finds nothing left to join.
void PtyLoop::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
}

void PtyLoop::run() {
    pthread_setname_np(pthread_self(), "PTY reader");
    std::string pending;  // input not yet accepted by the terminal
    std::vector<char> buffer(65536);
    bool exited = false;
    for (;;) {
        // `poll` skips a descriptor of -1: an ended child's pidfd stays readable and would wake
        // the loop without pause. Likewise POLLOUT is asked for only while input is pending, as an
        // idle terminal is nearly always writable.
        pollfd fds[3] = {{wake_fd_, POLLIN, 0},
                         {master_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                         {exited ? -1 : pidfd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            // Resets the eventfd before the queue is taken. A message posted in between is handled
            // now and costs one empty wake; in the other order its wake could be used up while the
            // message stayed queued.
            uint64_t count;
            (void)!::read(wake_fd_, &count, sizeof count);
            std::deque<Message> messages;
            bool stop;
            {
                std::lock_guard lock(mutex_);
                messages.swap(messages_);
                stop = stop_;
            }
            // A stop discards the messages just taken and any input still pending.
            if (stop)
                break;
            for (auto& m : messages) {
                if (auto* bytes = std::get_if<std::string>(&m)) {
                    pending += *bytes;
                } else {
                    // Applied at once, so a new size can overtake input that still waits in
                    // `pending`.
                    const auto& s = std::get<WindowSize>(m);
                    winsize ws{s.lines, s.columns,
                               static_cast<unsigned short>(s.columns * s.cell_width),
                               static_cast<unsigned short>(s.lines * s.cell_height)};
                    ::ioctl(master_, TIOCSWINSZ, &ws);
                }
            }
        }
        // Checked before the hangup flags: a closed terminal may still hold output, which is read
        // first.
        if (fds[1].revents & POLLIN) {
            // The terminal hands over a few kilobytes a read: a busy program's output is gathered
            // up to the buffer's size first, so the state is locked and parsed once for all of it.
            size_t filled = 0;
            bool closed = false;
            while (filled < buffer.size()) {
                ssize_t n = ::read(master_, buffer.data() + filled, buffer.size() - filled);
                if (n > 0) {
                    filled += static_cast<size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    // EIO: every holder of the terminal's other side is gone.
                    closed = n == 0 || errno != EAGAIN;
                    break;
                }
            }
            // Handed over before `closed` is looked at, so the last output is not lost.
            if (filled > 0)
                callbacks_.on_output(std::string_view(buffer.data(), filled));
            if (closed)
                break;
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (!pending.empty() && (fds[1].revents & POLLOUT)) {
            // The terminal may take part of the input; the rest waits for the next POLLOUT. After
            // a lasting error the input is dropped, or the loop would retry it endlessly.
            ssize_t n = ::write(master_, pending.data(), pending.size());
            if (n > 0)
                pending.erase(0, static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                pending.clear();
        }
        if (!exited && (fds[2].revents & POLLIN)) {
            // The shell ended; programs it left behind may still write, so keep reading.
            exited = true;
            callbacks_.on_exit();
        }
    }
    // Set before the last `on_exit`, so that callback already sees `finished()` true. `on_exit`
    // can therefore run twice: when the child ends and when the loop does.
    finished_.store(true, std::memory_order_release);
    callbacks_.on_exit();
}

}  // namespace zephrin::terminal_core
