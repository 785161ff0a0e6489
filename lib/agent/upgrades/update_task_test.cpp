#include "agent/upgrades/update_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <fstream>

#include "agent/adapter_install.h"
#include "agent/orvik_install.h"
#include "agent/records/image_attachment.h"
#include "agent/test_support/fake_tools.h"
#include "agent/test_support/loopback_http.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

void age(const std::filesystem::path& p, int seconds) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    times[0].tv_usec = times[1].tv_usec = 0;
    ::lutimes(p.c_str(), times);
}

class UpdateTaskTest : public ::testing::Test {
protected:
    TempDir root{"upgrades"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    std::filesystem::path adapters = root / "state/adapters";
    std::filesystem::path orvik = root / "state/harnesses/orvik";
    SearchPath path{root / "bin", "/usr/bin", "/bin"};
    testing::LoopbackHttp http;

    void SetUp() override {
        testing::write_fake_npm(root / "bin");
        set_orvik_release_host(stores, http.url());
    }
};

TEST_F(UpdateTaskTest, AdapterCleanupKeepsCurrentInstallsAndHelpers) {
    for (const auto& name : current_adapter_folder_names())
        std::filesystem::create_directories(adapters / name);
    std::filesystem::create_directories(adapters / "_agentclientprotocol_codex-acp_2.0.0");
    ASSERT_TRUE(
        install_adapter_file("claude-usage", helper_script(HelperScript::ClaudeUsage)).ok());
    std::ofstream(adapters / adapter_file_name("claude-usage", "an older text")) << "old";
    std::filesystem::create_directories(adapters / "x.partial-1");
    std::filesystem::create_directories(adapters / "y.partial-2");
    age(adapters / "y.partial-2", 7200);
    clean_adapter_folder();
    for (const auto& name : current_adapter_folder_names())
        EXPECT_TRUE(std::filesystem::exists(adapters / name));
    EXPECT_FALSE(std::filesystem::exists(adapters / "_agentclientprotocol_codex-acp_2.0.0"));
    EXPECT_TRUE(std::filesystem::exists(
        adapters / adapter_file_name("claude-usage", helper_script(HelperScript::ClaudeUsage))));
    EXPECT_FALSE(
        std::filesystem::exists(adapters / adapter_file_name("claude-usage", "an older text")));
    EXPECT_TRUE(std::filesystem::exists(adapters / "x.partial-1"));
    EXPECT_FALSE(std::filesystem::exists(adapters / "y.partial-2"));
}

// A process id no process can have: one past the kernel's largest.
pid_t unused_pid() {
    long max = 4'194'304;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    return static_cast<pid_t>(max + 1);
}

TEST_F(UpdateTaskTest, AdapterCleanupRemovesRecentStagingOfAProcessThatIsGone) {
    std::string gone = std::to_string(unused_pid());
    std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool kept;
    };
    const Case cases[] = {
        {"pkg.partial-" + gone, false},       // its install ended with its process
        {"pkg.partial-" + self, true},        // an install of this run
        {"pkg.partial-1", true},              // a running process
        {"pkg.partial-" + gone + "x", true},  // not a process id
        {"pkg.partial-", true},
        {"pkg.partial--5", true},
    };
    for (const auto& c : cases)
        std::filesystem::create_directories(adapters / c.name / "node_modules");
    clean_adapter_folder();
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(adapters / c.name), c.kept) << c.name;
}

TEST_F(UpdateTaskTest, OrvikCleanupKeepsNewestAndRecentStaging) {
    for (const char* v : {"0.0.9", "0.0.14", "0.0.15"})
        testing::write_script(orvik / v / "orvik", "#!/bin/sh\n");
    std::filesystem::create_directories(orvik / ".partial-recent");
    std::filesystem::create_directories(orvik / ".partial-old123");
    age(orvik / ".partial-recent", 1800);
    age(orvik / ".partial-old123", 7200);
    std::filesystem::create_directories(orvik / "notes");
    clean_orvik_installs(stores, ChildCancel{});
    EXPECT_TRUE(std::filesystem::exists(orvik / "0.0.15"));
    EXPECT_FALSE(std::filesystem::exists(orvik / "0.0.14"));
    EXPECT_FALSE(std::filesystem::exists(orvik / "0.0.9"));
    EXPECT_TRUE(std::filesystem::exists(orvik / ".partial-recent"));
    EXPECT_FALSE(std::filesystem::exists(orvik / ".partial-old123"));
    EXPECT_TRUE(std::filesystem::exists(orvik / "notes"));
}

TEST_F(UpdateTaskTest, NewerAdapterIsInstalledAndRecorded) {
    {
        InstalledHarnesses earlier;
        earlier.packages[Harness::Pi] = "1.0.9";
        ASSERT_TRUE(write_installed_harnesses(earlier).ok());
    }
    ScopedEnv latest("FAKE_NPM_LATEST", "3.0.0");
    http.serve("/latest.txt", "0.0.1\n");
    ::testing::internal::CaptureStderr();
    run_upgrade_pass(stores, path, ChildCancel{});
    std::string err = ::testing::internal::GetCapturedStderr();
    auto installed = read_installed_harnesses();
    EXPECT_EQ(installed.packages[Harness::Codex], "3.0.0");
    EXPECT_EQ(installed.packages[Harness::Pi], "3.0.0");
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@3.0.0");
    EXPECT_EQ(err, "Updating orvik: ORVIK did not publish a supported stable release\n");
}

TEST_F(UpdateTaskTest, OlderPublishedVersionChangesNothing) {
    ScopedEnv latest("FAKE_NPM_LATEST", "0.1.0");
    http.serve("/latest.txt", "v1.3.0-rc.1\n");
    ::testing::internal::CaptureStderr();
    run_upgrade_pass(stores, path, ChildCancel{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Updating orvik: ORVIK did not publish a supported stable release\n");
    EXPECT_FALSE(std::filesystem::exists(root / "state/harnesses.json"));
}

TEST_F(UpdateTaskTest, FailedInstallIsReportedByDisplayName) {
    ScopedEnv latest("FAKE_NPM_LATEST", "9.0.0");
    ScopedEnv fail("FAKE_NPM_FAIL", "npm ERR! network down\\n");
    http.serve("/latest.txt", "0.0.1");
    ::testing::internal::CaptureStderr();
    run_upgrade_pass(stores, path, ChildCancel{});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Updating Claude Code: npm install failed: npm ERR! network down\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(root / "state/harnesses.json"));
}

}  // namespace
}  // namespace zephrin::agent
