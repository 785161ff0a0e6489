#include "agent/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace zephrin::agent {
namespace {

using namespace std::chrono_literals;

ChildCommand shell(std::string script) {
    ChildCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", std::move(script)};
    return command;
}

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// Waits up to a second for a process that is not our child to end, on its exit event.
void wait_for_exit(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;  // already gone
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1000);
    ::close(fd);
}

// A wait on a child that would run for a minute, and on the grandchild it started, ends as soon
// as its cancel is cancelled from another thread.
TEST(ChildCancel, EndsAWaitOnAChildAndWhatItStarted) {
    ChildCancel cancel;
    std::promise<pid_t> grandchild;
    auto waiting =
        std::async(std::launch::async, [&, work_cancel = cancel]() -> Result<ProcessOutput> {
            // The grandchild keeps the output pipe open: only a kill of the whole group ends the
            // read.
            auto child =
                ZTRY(spawn_child(shell("sleep 60 & echo $!; wait"), SpawnOptions{}, work_cancel));
            char digits[32] = {};
            const int out = child.take_stdout();
            ssize_t n = ::read(out, digits, sizeof digits - 1);
            ::close(out);
            grandchild.set_value(n > 0 ? static_cast<pid_t>(std::atoi(digits)) : -1);
            return collect_output(child);
        });
    const pid_t sleeper = grandchild.get_future().get();
    ASSERT_GT(sleeper, 0);
    const auto started = std::chrono::steady_clock::now();
    cancel.cancel();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    Result<ProcessOutput> output = waiting.get();
    ASSERT_TRUE(output.ok());
    EXPECT_FALSE(output->exited);
    // The orphaned grandchild may linger as a zombie until init reaps it; it no longer runs.
    wait_for_exit(sleeper);
    std::string state;
    if (alive(sleeper)) {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size())
            state = line.substr(close + 2, 1);
        EXPECT_EQ(state, "Z");
    }
}

// Whether `pid` still runs (a zombie waiting for init does not).
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// An application killed outright takes its children and what they started with it: an install
// or an adapter never runs on without it.
TEST(ChildProcess, AChildAndWhatItStartedDieWithTheApplication) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        // The stand-in application: starts a child whose own child sleeps, tells its id, waits.
        ::close(report[0]);
        auto child = spawn_child(shell("sleep 300 & echo $!; wait"), SpawnOptions{}, ChildCancel{});
        if (!child)
            ::_exit(1);
        char digits[32] = {};
        const int out = child->take_stdout();
        ssize_t n = ::read(out, digits, sizeof digits - 1);
        pid_t ids[2] = {child->pid(), n > 0 ? static_cast<pid_t>(std::atoi(digits)) : -1};
        (void)!::write(report[1], ids, sizeof ids);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t ids[2] = {-1, -1};
    ASSERT_EQ(::read(report[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
    ::close(report[0]);
    ASSERT_GT(ids[1], 0);
    ASSERT_TRUE(runs(ids[1]));
    ::kill(app, SIGKILL);
    int status = 0;
    ::waitpid(app, &status, 0);
    for (pid_t id : ids) {
        wait_for_exit(id);
        EXPECT_FALSE(runs(id)) << id;
    }
}

TEST(ChildCancel, RefusesStartsOnceCancelledAndLeavesOtherCancelsAlone) {
    ChildCancel cancel;
    cancel.cancel();
    auto refused = spawn_child(shell("exit 0"), SpawnOptions{}, cancel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), kChildCancelled);
    EXPECT_TRUE(cancel.stop_token().stop_requested());
    // Another cancel has no share in it.
    auto output = run_to_completion(shell("echo fine"), ChildCancel{});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->out, "fine\n");
}

TEST(ChildCancel, AChildThatEndedOnItsOwnIsReapedAndForgotten) {
    ChildCancel cancel;
    auto output = run_to_completion(shell("echo done"), cancel);
    ASSERT_TRUE(output.ok());
    EXPECT_TRUE(output->success());
    // Nothing is left to kill; cancelling later is harmless.
    cancel.cancel();
    EXPECT_TRUE(cancel.cancelled());
}

}  // namespace
}  // namespace zephrin::agent
