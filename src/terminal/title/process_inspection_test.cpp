#include "terminal/title/process_inspection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/testing/env.h"

namespace zephrin::terminal_title {
namespace {

TEST(ProcessInspection, ParsesStatWithAwkwardCommandNames) {
    // The command name sits in parentheses and may itself hold spaces and parentheses.
    std::string fields = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 987654 18 19";
    auto stat = parse_proc_stat("4242 (we ird) (x) S 100 200 300" + fields);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->parent, 100);
    EXPECT_EQ(stat->group, 200);
    EXPECT_EQ(stat->session, 300);
    EXPECT_EQ(stat->start_ticks, 987654u);
    EXPECT_FALSE(parse_proc_stat("4242 (x) S 1"));
    EXPECT_FALSE(parse_proc_stat("garbage"));

    auto self = read_proc_stat(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->session, ::getsid(0));
}

// Paths match by whole components from their end.
TEST(ProcessInspection, AgentExecutables) {
    struct Case {
        const char* path;
        std::optional<AgentHarness> harness;
    };
    Case cases[] = {
        {"/opt/bin/codex", AgentHarness::Codex},
        {"/opt/bin/mycodex", std::nullopt},
        {"/opt/bin/codex-cli", std::nullopt},
        {"/usr/local/bin/pi", AgentHarness::Pi},
        {"/home/u/.local/bin/claude", AgentHarness::Claude},
        {"/x/claude-code", AgentHarness::Claude},
        {"/home/u/.local/share/claude/versions/2.1.0", AgentHarness::Claude},
        {"/usr/bin/bash", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(harness_of_executable(c.path), c.harness) << c.path;
    EXPECT_TRUE(path_ends_with("/a/b/c", "b/c"));
    EXPECT_FALSE(path_ends_with("/a/xb/c", "b/c"));
    EXPECT_FALSE(path_ends_with("/a/b/c", ""));
}

TEST(ProcessInspection, AgentScriptsUnderNode) {
    zephrin::testing::TempDir dir("agents");
    auto package = dir / "lib/node_modules/@openai/codex/bin";
    std::filesystem::create_directories(package);
    std::ofstream(package / "codex.js") << "";
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_symlink(package / "codex.js", dir / "bin/codex");

    struct Case {
        std::vector<std::string> args;
        std::optional<AgentHarness> harness;
    };
    std::vector<Case> cases = {
        {{"node", (dir / "bin/codex").string()}, AgentHarness::Codex},
        {{"pi", "/anything.js"}, AgentHarness::Pi},
        {{"node", "/x/node_modules/@anthropic-ai/claude-code/cli.js"}, AgentHarness::Claude},
        {{"node", "/x/@earendil-works/pi-coding-agent/dist/bundle/cli.js"}, AgentHarness::Pi},
        {{"node", "/x/server.js"}, std::nullopt},
        {{"node"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(harness_of_script_arguments(c.args), c.harness) << c.args.back();
}

TEST(ProcessInspection, EachWayTheWorkingDirectoryCannotBeReadHasItsText) {
    struct Case {
        ssize_t n;
        std::string buffer;
        const char* text;
    } cases[] = {
        {0, std::string(16, '\0'), "Could not read the shell's working directory"},
        {16, std::string(16, 'a'), "Invalid shell working directory"},
        {3, "abc" + std::string(13, '\0'), "The shell's working directory is unavailable"},
        {-1, std::string(16, '\0'), "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto r = cwd_from_link(c.n, c.buffer, ENOENT);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.text);
    }
    auto ok = cwd_from_link(4, "/tmp" + std::string(12, '\0'), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "/tmp");
}

TEST(ProcessInspection, WorkingDirectoryAndSessionMembers) {
    auto cwd = process_cwd(::getpid());
    ASSERT_TRUE(cwd);
    EXPECT_EQ(*cwd, std::filesystem::current_path());
    // A process that does not exist gives the system's error, not one of the fixed texts.
    auto gone = process_cwd(0x3fffffff);
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().to_string(), "The shell's working directory is unavailable");
    EXPECT_EQ(strip_deleted("/tmp/x (deleted)"), "/tmp/x");

    auto members = session_processes(::getsid(0));
    ASSERT_TRUE(members);
    if (::getpid() > 1) {
        EXPECT_NE(std::find(members->begin(), members->end(), ::getpid()), members->end());
    }
}

TEST(ProcessInspection, ForegroundCacheStandsForHalfASecond) {
    ForegroundAgentCache cache;
    auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // No agent in a group of a plain process: no change, but the check is recorded.
    EXPECT_FALSE(refresh_foreground_agent(cache, ::getpgrp(), true, ::getsid(0), t0));
    ASSERT_TRUE(cache.last_check);
    cache.agent = AgentProcess{AgentHarness::Codex, 0x3ffffffe, 1};
    // Within 500 ms with the same group, the cache stands even though the agent is bogus.
    EXPECT_FALSE(refresh_foreground_agent(cache, ::getpgrp(), true, ::getsid(0),
                                          t0 + std::chrono::milliseconds(499)));
    EXPECT_TRUE(cache.agent);
    // After that, the vanished agent is dropped.
    EXPECT_TRUE(refresh_foreground_agent(cache, ::getpgrp(), true, ::getsid(0),
                                         t0 + std::chrono::milliseconds(501)));
    EXPECT_FALSE(cache.agent);
}

// A session of its own whose leader (no agent) starts a "codex" in its process group, as a
// package runner starts the agent it runs. The leader waits for it, or ends at once when
// `leader_ends`, leaving the agent as an orphan of the group.
struct AgentInGroup {
    pid_t leader{0};
    pid_t agent{0};
};

AgentInGroup start_agent_in_group(const std::filesystem::path& codex, bool leader_ends) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const std::string program = codex.string();
    char* const argv[] = {const_cast<char*>("codex"), const_cast<char*>("1000"), nullptr};
    pid_t leader = ::fork();
    if (leader == 0) {
        ::setsid();
        pid_t agent = ::fork();
        if (agent == 0) {
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        (void)!::write(fds[1], &agent, sizeof agent);
        ::close(fds[1]);
        if (!leader_ends)
            ::waitpid(agent, nullptr, 0);
        ::_exit(0);
    }
    ::close(fds[1]);
    AgentInGroup started{leader, 0};
    // The pipe ends once the leader has written and the agent's exec has closed its copy.
    if (::read(fds[0], &started.agent, sizeof started.agent) != sizeof started.agent)
        started.agent = 0;
    char rest;
    while (::read(fds[0], &rest, 1) > 0) {
    }
    ::close(fds[0]);
    if (leader_ends)
        ::waitpid(leader, nullptr, 0);
    return started;
}

// The agent is one of the group's members, not its leader: it is found among the shell's
// descendants, and among all processes once the leader has ended.
TEST(ProcessInspection, AnAgentInTheForegroundGroupIsFoundBehindItsLeader) {
    zephrin::testing::TempDir dir("agent-group");
    const auto codex = dir.path() / "codex";
    std::filesystem::copy_file("/bin/sleep", codex);
    for (bool leader_ends : {false, true}) {
        auto started = start_agent_in_group(codex, leader_ends);
        ASSERT_GT(started.leader, 0);
        ASSERT_GT(started.agent, 0);
        const pid_t group = started.leader;
        EXPECT_EQ(group_members(group, started.leader, 128), std::vector<pid_t>{started.agent})
            << leader_ends;
        ForegroundAgentCache cache;
        EXPECT_TRUE(refresh_foreground_agent(cache, group, true, started.leader,
                                             std::chrono::steady_clock::now()));
        ASSERT_TRUE(cache.agent) << leader_ends;
        EXPECT_EQ(cache.agent->harness, AgentHarness::Codex);
        EXPECT_EQ(cache.agent->pid, started.agent);
        ::kill(started.agent, SIGKILL);
        if (!leader_ends)
            ::waitpid(started.leader, nullptr, 0);
    }
}

}  // namespace
}  // namespace zephrin::terminal_title
