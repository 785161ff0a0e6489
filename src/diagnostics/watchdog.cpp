/*
 * Runs both ends of the crash watchdog. The application starts a second copy of its own executable
 * with a pipe as standard input and keeps the writing end; notify_clean_shutdown sends a "Q"
 * through it. In the child, watchdog_mode checks the arguments and run_crash_watchdog reads until
 * it sees the "Q" or the end of input. The kernel closes the writing end when the application
 * dies, so the end of input without a "Q" is the sign of a crash.
 */
#include "diagnostics/watchdog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/folders.h"
#include "diagnostics/report.h"
#include "diagnostics/texts.h"

extern char** environ;

namespace zephrin::diagnostics {
namespace {

Error errno_error(int code) {
    return Error(std::strerror(code));
}

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error(ec.message()).context("Cannot find the running executable");
    return path;
}

}  // namespace

Result<WatchdogChild> start_watchdog_child(const std::filesystem::path& session_folder) {
    auto exe = ZTRY(executable_path());
    int pipe_fds[2];
    // Close-on-exec keeps the writing end out of the child and of other programs the application
    // executes. A copy held elsewhere would keep the pipe open, and the watchdog would never see
    // the end of input.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return errno_error(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate at descriptor 0 does not inherit close-on-exec, so it survives into the new
    // program.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a Ctrl+C meant for the application in a terminal does not take
    // the watchdog down with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Without this flag the group set on the next line would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::string program = exe.string();
    std::string flag(kWatchFlag);
    std::string pid_text = std::to_string(::getpid());
    std::string folder = session_folder.string();
    // The order matches what watchdog_mode reads: flag at 1, process id at 2, folder at 3.
    char* argv[] = {program.data(), flag.data(), pid_text.data(), folder.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipe_fds[0]);
    if (rc != 0) {
        ::close(pipe_fds[1]);
        return errno_error(rc);
    }
    return WatchdogChild{pid, pipe_fds[1], std::nullopt};
}

void notify_clean_shutdown(Diagnostics& diagnostics) {
    if (!diagnostics.watchdog)
        return;
    WatchdogChild& child = *diagnostics.watchdog;
    int fd = child.input_fd;
    // Cleared before the write, so a second call finds -1 and neither writes nor closes again.
    child.input_fd = -1;
    if (fd >= 0) {
        ssize_t n;
        do {
            n = ::write(fd, "Q", 1);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
    }
    if (!child.exit_status && child.pid > 0) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs; exit_status then stays empty and a later
        // call can try again. The stored value is the raw wait status, not the exit code.
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid)
            child.exit_status = status;
    }
}

void run_crash_watchdog(pid_t pid, const std::filesystem::path& session_folder) {
    char chunk[64];
    for (;;) {
        ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EBADF)
                break;  // no usable input: the application is not there to talk
            return;
        }
        if (n == 0)
            break;
        // The "Q" counts wherever it stands in the chunk; other bytes are ignored and reading goes
        // on.
        if (std::memchr(chunk, 'Q', static_cast<size_t>(n)))
            return;
    }
    auto report = write_report(session_folder, "crash", pid, text::kCrashBody);
    if (!report.ok())
        return;
    // The system crash-report attachment has no Linux counterpart; the report stands alone.
    (void)open_crash_folder(*report);
}

std::optional<uint32_t> parse_watch_pid(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so value is at most 4294967295 before the next multiplication
        // and cannot overflow 64 bits. For "4294967296" the last step gives 429496729 * 10 + 6,
        // one above the maximum.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

void watchdog_mode(int argc, char** argv) {
    // argv[0] is the program, argv[1] the flag.
    if (argc < 3)
        return;
    auto pid = parse_watch_pid(argv[2]);
    if (!pid)
        return;
    if (argc < 4)
        return;
    std::filesystem::path folder(argv[3]);
    // Process ids 0 and 1 are refused: 0 names no single process and 1 is init.
    if (*pid <= 1)
        return;
    auto root = crash_root();
    if (!root.ok())
        return;
    auto canonical_root = common::canonical_path(*root);
    if (!canonical_root.ok())
        return;
    // The comparison is on path text, so the folder must be given in canonical form and lie
    // directly under the crash root.
    if (folder.parent_path() != *canonical_root)
        return;
    run_crash_watchdog(static_cast<pid_t>(*pid), folder);
}

}  // namespace zephrin::diagnostics
