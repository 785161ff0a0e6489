#include "agent/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/testing/wait.h"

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
                ZTRY(spawn_child(shell("sleep 300 & echo $!; wait"), SpawnOptions{}, work_cancel));
            char digits[32] = {};
            const int out = child.take_stdout();
            ssize_t n = ::read(out, digits, sizeof digits - 1);
            ::close(out);
            grandchild.set_value(n > 0 ? static_cast<pid_t>(std::atoi(digits)) : -1);
            return collect_output(child);
        });
    const pid_t sleeper = grandchild.get_future().get();
    ASSERT_GT(sleeper, 0);
    // The grandchild sleeps for five minutes: the read ends sooner only through the group's kill.
    cancel.cancel();
    ASSERT_EQ(waiting.wait_for(zephrin::testing::kRealThreadDeadline), std::future_status::ready);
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

// The processes of the process group `group` other than its leader.
std::vector<pid_t> group_members_besides_leader(pid_t group) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state, parent, group.
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        const pid_t pid = static_cast<pid_t>(std::stoi(name));
        if (pgrp == group && pid != group)
            out.push_back(pid);
    }
    return out;
}

// The child dies with the application by itself: the application may be killed before the group's
// watcher has started (or the watcher may be gone), and the child must not run on with init as its
// parent.
TEST(ChildProcess, AChildDiesWithTheApplicationWithoutItsGroupsWatcher) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        ::close(report[0]);
        auto child = spawn_child(shell("exec sleep 300"), SpawnOptions{}, ChildCancel{});
        if (!child)
            ::_exit(1);
        pid_t id = child->pid();
        (void)!::write(report[1], &id, sizeof id);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);
    // The watcher joins the child's group as it starts; give it the moment it needs, then take
    // it away, as if the application had been killed before it started.
    (void)zephrin::testing::wait_until(
        [&] { return !group_members_besides_leader(child).empty(); });
    for (pid_t watcher : group_members_besides_leader(child)) {
        ::kill(watcher, SIGKILL);
        wait_for_exit(watcher);
    }
    ASSERT_TRUE(runs(child));
    ::kill(app, SIGKILL);
    int status = 0;
    ::waitpid(app, &status, 0);
    wait_for_exit(child);
    EXPECT_FALSE(runs(child));
    ::kill(child, SIGKILL);
}

// A child starts in its working folder with the descriptors it was given; a folder that does not
// exist fails the start instead of running the program elsewhere.
TEST(ChildProcess, StartsInItsFolderWithItsInputOrFailsToStart) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    SpawnOptions options;
    options.cwd = folder;
    auto ran = run_to_completion(shell("pwd; cat"), ChildCancel{}, folder);
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_EQ(ran->out, std::filesystem::canonical(folder).string() + "\n");
    EXPECT_TRUE(ran->success());

    FILE* input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    std::fputs("from the file", input);
    std::rewind(input);
    SpawnOptions from_file;
    from_file.in_fd = ::fileno(input);
    auto child = spawn_child(shell("cat"), from_file, ChildCancel{});
    ASSERT_TRUE(child) << child.error().to_string();
    auto output = collect_output(*child);
    std::fclose(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->out, "from the file");

    auto missing = run_to_completion(shell("pwd"), ChildCancel{}, folder / "no-such-folder-here");
    EXPECT_FALSE(missing);
    auto no_program = run_to_completion(ChildCommand{"/no/such/program", {}, {}}, ChildCancel{});
    ASSERT_FALSE(no_program);
    EXPECT_NE(no_program.error().to_string().find("Cannot start /no/such/program"),
              std::string::npos)
        << no_program.error().to_string();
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
