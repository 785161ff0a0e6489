#pragma once

// For the few tests of what a process does once in its life (a registration that later calls
// ignore, a library's one-time set-up) (header-only, for *_test.cpp files). Such a test passes
// only when no earlier test of its program did the once-only thing first, so when its program runs
// more tests than this one, it runs alone in a fresh copy of the program instead.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace zephrin::testing {

// True when the running test is the first and only one of this process: the test's body goes on.
// Otherwise runs the test alone in a fresh copy of this program, fails the running test with
// that copy's output when it fails there, and returns false: the test's body must then return.
//
//     TEST(Suite, Name) {
//         if (!zephrin::testing::in_fresh_process())
//             return;
//         ...
//     }
inline bool in_fresh_process() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // A copy of this program told to run only this test has no other to run.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1)
        return true;

    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + name;
    char* argv[] = {program.data(), filter.data(), nullptr};

    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "cannot make a pipe for the fresh process";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    ::close(fds[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start a fresh process for " << name;
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << name << " failed in a fresh process:\n" << output;
    return false;
}

}  // namespace zephrin::testing
