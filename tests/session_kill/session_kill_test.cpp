/*
 * Starts the saving child again and again on one state folder, kills it with SIGKILL after a
 * random delay, and reopens the store after each kill to check that it holds one whole generation.
 * The expected content is rebuilt from the number in the stored workspace name, so nothing else
 * has to record what the child wrote. Each child continues from what the last one left, so that
 * number may never fall.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "app_state/session_store.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "session_kill/generation.h"
#include "settings/config.h"

extern char** environ;

namespace zephrin::session_kill {
namespace {

using namespace std::chrono_literals;
using zephrin::testing::read_file;

// Checks the stored state; returns the stored generation (0 when nothing was saved yet).
uint64_t verify(const std::filesystem::path& state) {
    auto opened = app_state::open_session_store(std::make_shared<agent::AgentStores>(),
                                                state / "workspaces.sqlite3");
    EXPECT_TRUE(opened.ok()) << opened.error().to_string();
    // ASSERT_TRUE needs a void function, so the failed EXPECT is followed by an explicit return.
    if (!opened.ok())
        return 0;
    opened->writer.close();
    if (!opened->session)
        return 0;
    const auto& s = *opened->session;
    // Skips the four characters of "gen ": "gen 57" gives 57, for which make_generation builds 3 +
    // 57 % 4 = 4 tabs.
    uint64_t generation = std::stoull(s.workspaces[0].name.substr(4));
    // The stored session is generation `generation` in every part.
    app_state::SessionState expected = make_generation(generation);
    EXPECT_EQ(s.tabs.size(), expected.tabs.size());
    EXPECT_EQ(s.sent, expected.sent);
    const auto& doc = std::get<app_state::DocumentState>(s.tabs[0].pane_group.panes[0].second);
    EXPECT_TRUE(doc.draft);
    if (doc.draft) {
        // Compared inside EXPECT_TRUE, so a mismatch does not print texts that can pass 8 MiB.
        EXPECT_TRUE(doc.draft->text.to_string() == draft_text(generation, 'e'))
            << "edited draft of generation " << generation;
        EXPECT_TRUE(doc.draft->saved.to_string() == draft_text(generation, 's'))
            << "saved draft of generation " << generation;
    }
    for (size_t t = 1; t < s.tabs.size(); ++t)
        EXPECT_EQ(std::get<app_state::TerminalState>(s.tabs[t].pane_group.panes[0].second).archive,
                  static_cast<int64_t>(generation));
    return generation;
}

TEST(SessionKill, StoresSurviveSigkillAtRandomInstants) {
    zephrin::testing::TempDir state{"kill"};
    unsigned seed = 20261216;
    // A seed repeats the delays, not the exact instants: scheduling and the child's pid-based skip
    // still vary.
    if (const char* s = std::getenv("ZEPHRIN_KILL_SEED"))
        seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(5'000, 120'000);
    uint64_t last_generation = 0;
    int config_seen = 0;
    for (int kill_number = 0; kill_number < 200; ++kill_number) {
        std::string folder = state.path().string();
        char* argv[] = {const_cast<char*>(zephrin::testing::build_path("SESSION_KILL_CHILD")),
                        folder.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        // Lets the child process save for a random moment of the seed's choosing: the kill's
        // instant, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        // This succeeds even for a child that has already exited but is not yet reaped; the
        // WIFSIGNALED check tells the two apart.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself (status " << status
                                         << ") at kill " << kill_number << ", seed " << seed;

        uint64_t generation = verify(state.path());
        // The EXPECTs in verify do not stop the test, so this ends it at the first bad round.
        ASSERT_FALSE(::testing::Test::HasFailure())
            << "at kill " << kill_number << ", seed " << seed;
        // Equal is fine: a child killed before its first save leaves the number unchanged.
        EXPECT_GE(generation, last_generation) << "the stored session went back in time";
        last_generation = generation;

        auto config_path = state.path() / "config.json";
        if (std::filesystem::exists(config_path)) {
            auto config = settings::Config::deserialize(read_file(config_path));
            ASSERT_TRUE(config.ok())
                << "torn config.json at kill " << kill_number << ": " << config.error().to_string();
            ++config_seen;
        }
    }
    std::printf("200 kills, seed %u: stored generation %llu, config.json checked %d times\n", seed,
                static_cast<unsigned long long>(last_generation), config_seen);
    // Without these two checks, 200 rounds that stored nothing would pass.
    EXPECT_GT(last_generation, 0u);
    EXPECT_GT(config_seen, 0);
}

}  // namespace
}  // namespace zephrin::session_kill
