/*
 * Runs real /bin/sh scripts, and one missing program, through run_git_blocking and checks what
 * comes back: output, wait status, caps, timer, cancellation and the end of the child's process
 * group. git_command is checked by its fields and by a child that prints its environment, while
 * the PATH helpers are tested on plain strings. Each run starts from a command built by sh, by
 * git_command or by hand, and its result goes on to git_check_exit, find_interrupted or a
 * comparison of texts. Results are asserted before they are dereferenced, since a failed run holds
 * an error instead of output.
 */
#include "git/git_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "base/testing/env.h"
#include "base/testing/fresh_process.h"
#include "base/testing/wait.h"

namespace zephrin::git {
namespace {

using namespace std::chrono_literals;

agent::ChildCommand sh(std::string script) {
    // The environment part stays empty, so these scripts get none of the settings that git_command
    // adds.
    return {"/bin/sh", {"-c", std::move(script)}, {}};
}

TEST(GitCommand, HasTheFixedOptionsAndEnvironment) {
    auto c = git_command("/some repo");
    EXPECT_EQ(c.program, "git");
    EXPECT_EQ(c.args, (std::vector<std::string>{"--no-pager", "--literal-pathspecs",
                                                "--no-optional-locks", "-C", "/some repo"}));
    EXPECT_EQ(c.env.at("GIT_TERMINAL_PROMPT"), "0");
    EXPECT_EQ(c.env.at("LC_ALL"), "C");
    EXPECT_EQ(c.env.at("GIT_EDITOR"), "true");
    EXPECT_EQ(c.env.at("PATH"), git_login_shell_path());
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR",
                          "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES"})
        EXPECT_TRUE(c.env_unset.count(v)) << v;
}

TEST(GitCommand, InheritedRepositoryVariablesDoNotReachTheChild) {
    zephrin::testing::ScopedEnv dir("GIT_DIR", "/nowhere");
    zephrin::testing::ScopedEnv index("GIT_INDEX_FILE", "/nowhere/index");
    auto c = git_command("/");
    // Swapping the program and arguments keeps the environment and the removals that git_command
    // prepared, which are what this test is about.
    c.program = "/bin/sh";
    // The form ${NAME-unset} prints "unset" for a missing variable but nothing for an empty one,
    // so a variable merely blanked would give "[]" and fail.
    c.args = {"-c", "echo \"[${GIT_DIR-unset}][${GIT_INDEX_FILE-unset}]\""};
    auto out = run_git_blocking(c, std::nullopt, CancellationToken(), 5s);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->out, "[unset][unset]\n");
}

TEST(RunGitBlocking, ACancelledTokenStartsNothing) {
    zephrin::testing::TempDir dir("runner");
    CancellationToken token;
    token.cancel();
    // The script's one effect is a file, so its absence afterwards shows that the shell never ran,
    // not just that its result was dropped.
    auto out = run_git_blocking(sh("touch " + (dir / "ran").string()), std::nullopt, token, 5s);
    ASSERT_FALSE(out);
    EXPECT_EQ(find_interrupted(out.error()), GitInterrupted::Cancelled);
    EXPECT_EQ(out.error().to_string(), "Git operation cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(RunGitBlocking, WritesInputWhileReadingBothOutputs) {
    // More than a pipe holds both ways: written and read one after the other this would stall.
    std::string input(1 << 20, 'x');
    // cat ends when its input is closed, so "done" on standard error also proves that the run
    // closes the pipe after the last byte.
    auto out = run_git_blocking(sh("cat; echo done >&2"), input, CancellationToken(), 10s);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->out, input);
    EXPECT_EQ(out->err, "done\n");
    EXPECT_TRUE(out->success());
}

TEST(RunGitBlocking, AChildThatDoesNotReadItsInputStillGivesItsOutput) {
    std::string input(1 << 20, 'y');
    auto out = run_git_blocking(sh("echo hi"), input, CancellationToken(), 10s);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->out, "hi\n");
}

// The application starts with SIGPIPE as the system leaves it; the first git run makes a write
// to a child that stopped reading an EPIPE for that run instead of the end of the process. Runs
// in a fresh process, since that is done once in a process's life.
TEST(RunGitBlocking, AChildThatStopsReadingNeverEndsAProcessThatLeftSigpipeAlone) {
    if (!zephrin::testing::in_fresh_process())
        return;
    // An ignored SIGPIPE is inherited across exec, so the default is set explicitly; otherwise the
    // check at the end could pass without the run having done anything.
    ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    std::string input(1 << 20, 'y');
    auto out = run_git_blocking(sh("echo hi"), input, CancellationToken(), 10s);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(out->out, "hi\n");
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST(RunGitBlocking, OutputAtTheCapPassesAndOneByteMoreFailsWhileTheChildStillWrites) {
    // 1000 bytes are allowed on standard output and 100 on standard error. The exact 1000 must
    // pass, and 101 on the error side must fail with the same text.
    OutputCaps caps{1000, 100};
    auto exact = run_git_blocking(sh("head -c 1000 /dev/zero"), std::nullopt, CancellationToken(),
                                  10s, caps);
    ASSERT_TRUE(exact) << exact.error().to_string();
    EXPECT_EQ(exact->out.size(), 1000u);
    // A writer that never stops: the run ends at the cap instead of reading forever.
    auto endless =
        run_git_blocking(sh("cat /dev/zero"), std::nullopt, CancellationToken(), 10s, caps);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().to_string(), "Git command output exceeds the size limit");
    auto err = run_git_blocking(sh("head -c 101 /dev/zero >&2"), std::nullopt, CancellationToken(),
                                10s, caps);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().to_string(), "Git command output exceeds the size limit");
}

TEST(RunGitBlocking, CancelStopsAHungChildAndItsGroup) {
    zephrin::testing::TempDir dir("runner");
    const auto pidfile = (dir / "pids").string();
    CancellationToken token;
    // A thread of the test's own cancels once the child is up, as the user would.
    std::thread canceller([token, pidfile] {
        // The shell creates the file before echo writes to it, so existence alone is too early a
        // sign; a size above zero means that the grandchild has been started.
        zephrin::testing::wait_until([&] {
            std::error_code missing;
            const auto size = std::filesystem::file_size(pidfile, missing);
            return !missing && size > 0;
        });
        // The lambda holds a copy of the token, and cancelling it reaches the run because copies
        // share their state.
        token.cancel();
    });
    // The child ignores SIGTERM and leaves a grandchild: only the group's SIGKILL ends both. Were
    // the cancel lost, the run would end by its timer, as timed out.
    auto out = run_git_blocking(sh("trap '' TERM; sleep 60 & echo $! > " + pidfile + "; wait"),
                                std::nullopt, token, 60s);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable would terminate the process.
    canceller.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(find_interrupted(out.error()), GitInterrupted::Cancelled);
    std::ifstream in(pidfile);
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Killed, it is gone or a zombie waiting for whoever adopted it.
    auto alive = [&] {
        // The line starts with the pid, the name in parentheses and the state letter. Reading by
        // whitespace works because the name "(sleep)" has no space in it. When the process is gone
        // the file cannot be read, which counts as not alive.
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        if (!(stat >> pid >> name >> state))
            return false;
        return state != "Z" && state != "X";
    };
    // The kernel reaps it on its own time.
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return !alive(); }))
        << "the grandchild outlived the group";
}

TEST(RunGitBlocking, TheTimerEndsTheRunAsTimedOut) {
    auto out = run_git_blocking(sh("sleep 30"), std::nullopt, CancellationToken(), 200ms);
    ASSERT_FALSE(out);
    EXPECT_EQ(find_interrupted(out.error()), GitInterrupted::TimedOut);
    EXPECT_EQ(out.error().to_string(), "Git operation timed out");
}

TEST(RunGitBlocking, AMissingProgramCannotStart) {
    // The command's own PATH names a folder that does not exist, so the bare name "git" is not
    // found and the run fails at the start instead of returning an exit status.
    agent::ChildCommand c{"git", {}, {{"PATH", "/nonexistent-folder"}}};
    auto out = run_git_blocking(c, std::nullopt, CancellationToken(), 5s);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "Cannot start Git process");
}

TEST(GitCheckExit, JoinsTrimmedErrorAndOutputOrNamesTheStatus) {
    struct Case {
        const char* script;
        std::string expected;
    } cases[] = {
        {"echo 'fatal: bad' >&2; echo out; exit 1", "fatal: bad\nout"},
        {"exit 1", "Git exited with exit status: 1"},
        {"exit 128", "Git exited with exit status: 128"},
        {"printf 'bad \\377 byte' >&2; exit 2", "bad \xef\xbf\xbd byte"},
        {"kill -9 $$", "Git exited with signal: 9 (SIGKILL)"},
    };
    // A failing script is still a completed run, so the run must succeed and git_check_exit must
    // fail. In the first case standard error comes before standard output, without their final
    // newlines; in the fourth the byte 0xFF turns into the three bytes of U+FFFD.
    for (const auto& c : cases) {
        auto out = run_git_blocking(sh(c.script), std::nullopt, CancellationToken(), 5s);
        ASSERT_TRUE(out) << c.script;
        auto checked = git_check_exit(*out);
        ASSERT_FALSE(checked) << c.script;
        EXPECT_EQ(checked.error().to_string(), c.expected) << c.script;
    }
    auto fine = run_git_blocking(sh("printf ok"), std::nullopt, CancellationToken(), 5s);
    ASSERT_TRUE(fine);
    EXPECT_EQ(*git_check_exit(*fine), "ok");
}

TEST(GitPath, KeepsAbsoluteEntriesOnceInOrderOfFirstAppearance) {
    // "rel" is dropped as relative, the gap between the two colons as empty, and "/usr/bin/" as a
    // repeat of "/usr/bin" despite its slash. The usual folders follow, without those already
    // there.
    EXPECT_EQ(build_git_path("/login/bin:/usr/bin", "rel:/own/bin::/usr/bin/", "/home/u"),
              "/login/bin:/usr/bin:/own/bin:/home/u/.local/bin:/opt/homebrew/bin:/usr/local/bin:"
              "/bin:/usr/sbin:/sbin");
    // A home with a colon would split into two PATH entries, so it adds no .local/bin at all.
    EXPECT_EQ(build_git_path(std::nullopt, std::nullopt, "/odd:home"),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST(GitPath, TheProbeIgnoresWhatTheShellPrintsBeforeItsMarker) {
    // The length is passed because the text has zero bytes inside: 8 for the greeting, 16 for the
    // marker, 5 for the path and 3 zeros make 32. Without it the string would end after
    // "welcome!".
    EXPECT_EQ(probe_login_path(std::string("welcome!\0ZEPHRIN_GIT_PATH\0/a:/b\0", 32)), "/a:/b");
    // The marker without its surrounding zero bytes is not accepted.
    EXPECT_EQ(probe_login_path(std::string("ZEPHRIN_GIT_PATH", 16)), std::nullopt);
    EXPECT_EQ(probe_login_path("nothing here"), std::nullopt);
}

}  // namespace
}  // namespace zephrin::git
