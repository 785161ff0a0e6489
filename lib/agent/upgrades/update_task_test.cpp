/*
 * Checks the clean-ups and the upgrade pass against a temporary state folder and a local HTTP
 * server. The first fixture puts a fake npm ahead of the system folders and steers its answers
 * through environment variables. The second runs the real npm against a registry served by the
 * test, so that download, install and trial start happen for real. Tests judge a pass by what is
 * left on disk, by the version recorded as in use and by the text on standard error.
 */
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
#include "agent/records/strict_json.h"
#include "agent/test_support/fake_tools.h"
#include "agent/test_support/loopback_http.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/bounded_json.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// Moves the access and modification times of `p` back by `seconds`. lutimes changes a link itself,
// matching the lstat in the clean-up. Call it after the entry is filled, since adding a file to a
// folder renews its time.
void age(const std::filesystem::path& p, int seconds) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    times[0].tv_usec = times[1].tv_usec = 0;
    ::lutimes(p.c_str(), times);
}

// The temporary root is declared first because the later members build their paths from it, and
// members are initialized in order of declaration. The state variable is set before any test body
// runs, so clean-ups and records work inside the root.
class UpdateTaskTest : public ::testing::Test {
protected:
    TempDir root{"upgrades"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    std::filesystem::path adapters = root / "state/adapters";
    std::filesystem::path orvik = root / "state/harnesses/orvik";
    // The fake npm's folder comes first, so it is found before an npm installed on the machine.
    SearchPath path{root / "bin", "/usr/bin", "/bin"};
    testing::LoopbackHttp http;

    void SetUp() override {
        testing::write_fake_npm(root / "bin");
        // Orvik release files are fetched from the local server, so a pass in these tests does not
        // depend on the real host.
        set_orvik_release_host(stores, http.url());
    }
};

TEST_F(UpdateTaskTest, AdapterCleanupKeepsCurrentInstallsAndHelpers) {
    for (const auto& name : current_adapter_folder_names())
        std::filesystem::create_directories(adapters / name);
    // Shaped like an adapter install, but its version is not the current one, so it has to go.
    std::filesystem::create_directories(adapters / "_agentclientprotocol_codex-acp_2.0.0");
    ASSERT_TRUE(
        install_adapter_file("claude-usage", helper_script(HelperScript::ClaudeUsage)).ok());
    // The file name depends on the helper's text, so the same helper with an older text gets
    // another name and counts as out of date.
    std::ofstream(adapters / adapter_file_name("claude-usage", "an older text")) << "old";
    // Process 1 is running, so neither the age nor the owner of this recent folder allows its
    // removal.
    std::filesystem::create_directories(adapters / "x.partial-1");
    std::filesystem::create_directories(adapters / "y.partial-2");
    // 7,200 seconds is past the limit of 3,600, so this folder goes whatever process its name
    // gives.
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
    // Used when the kernel's limit cannot be read: a stream that failed to open leaves the
    // variable as it was.
    long max = 4'194'304;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    // The kernel hands out ids below its limit. With a limit of 4,194,304 the result is 4,194,305.
    return static_cast<pid_t>(max + 1);
}

// The folders are all fresh, so age cannot remove any of them and the process id at the end of the
// name decides alone.
TEST_F(UpdateTaskTest, AdapterCleanupRemovesRecentStagingOfAProcessThatIsGone) {
    std::string gone = std::to_string(unused_pid());
    std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool kept;
    };
    // The last two names hold no usable id: the first has no digits after the mark, and the second
    // reads as -5, which is not positive. Both count as having an unknown owner and stay.
    const Case cases[] = {
        {"pkg.partial-" + gone, false},       // its install ended with its process
        {"pkg.partial-" + self, true},        // an install of this run
        {"pkg.partial-1", true},              // a running process
        {"pkg.partial-" + gone + "x", true},  // not a process id
        {"pkg.partial-", true},
        {"pkg.partial--5", true},
    };
    // A folder inside each one makes the removal prove that it takes whole trees, not just empty
    // folders.
    for (const auto& c : cases)
        std::filesystem::create_directories(adapters / c.name / "node_modules");
    clean_adapter_folder();
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(adapters / c.name), c.kept) << c.name;
}

TEST_F(UpdateTaskTest, OrvikCleanupKeepsNewestAndRecentStaging) {
    // As text "0.0.9" would sort after "0.0.15", so this also shows that the newest is found by
    // comparing numbers.
    for (const char* v : {"0.0.9", "0.0.14", "0.0.15"})
        testing::write_script(orvik / v / "orvik", "#!/bin/sh\n");
    std::filesystem::create_directories(orvik / ".partial-recent");
    std::filesystem::create_directories(orvik / ".partial-old123");
    // Half an hour is within the one-hour limit and two hours is past it, which is the one
    // difference that matters between the two staging folders.
    age(orvik / ".partial-recent", 1800);
    age(orvik / ".partial-old123", 7200);
    // Neither a version nor a staging name, so the clean-up must leave it.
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
        // Pi starts from a recorded version and Codex from none, so the pass must upgrade from
        // both starting points.
        earlier.packages[Harness::Pi] = "1.0.9";
        ASSERT_TRUE(write_installed_harnesses(earlier).ok());
    }
    ScopedEnv latest("FAKE_NPM_LATEST", "3.0.0");
    // The installed program answers the trial start, without which the new version would be
    // removed and not recorded.
    ScopedEnv program("FAKE_NPM_PROGRAM", testing::kAnsweringAdapter);
    // This version is refused as unsupported, so the orvik step ends with a known error and
    // downloads nothing.
    http.serve("/latest.txt", "0.0.1\n");
    ::testing::internal::CaptureStderr();
    run_upgrade_pass(stores, path, ChildCancel{});
    std::string err = ::testing::internal::GetCapturedStderr();
    auto installed = read_installed_harnesses();
    EXPECT_EQ(installed.packages[Harness::Codex], "3.0.0");
    EXPECT_EQ(installed.packages[Harness::Pi], "3.0.0");
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@3.0.0");
    // Comparing the whole output also proves that no adapter reported anything.
    EXPECT_EQ(err, "Updating orvik: ORVIK did not publish a supported stable release\n");
}

TEST_F(UpdateTaskTest, OlderPublishedVersionChangesNothing) {
    // Older than the versions in use, so each adapter stops at the version comparison, before the
    // install and without a message.
    ScopedEnv latest("FAKE_NPM_LATEST", "0.1.0");
    // A release candidate is not a stable release and is refused like an unsupported version.
    http.serve("/latest.txt", "v1.3.0-rc.1\n");
    ::testing::internal::CaptureStderr();
    run_upgrade_pass(stores, path, ChildCancel{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Updating orvik: ORVIK did not publish a supported stable release\n");
    // The record file was never written, which shows that not even an unchanged record is saved.
    EXPECT_FALSE(std::filesystem::exists(root / "state/harnesses.json"));
}

TEST_F(UpdateTaskTest, FailedInstallIsReportedByDisplayName) {
    ScopedEnv latest("FAKE_NPM_LATEST", "9.0.0");
    ScopedEnv fail("FAKE_NPM_FAIL", "npm ERR! network down\\n");
    http.serve("/latest.txt", "0.0.1");
    ::testing::internal::CaptureStderr();
    run_upgrade_pass(stores, path, ChildCancel{});
    std::string err = ::testing::internal::GetCapturedStderr();
    // Searched for within the output and not compared whole, because the other adapters and orvik
    // write their own lines in the same pass.
    EXPECT_NE(err.find("Updating Claude Code: npm install failed: npm ERR! network down\n"),
              std::string::npos)
        << err;
    // A failed install must not be recorded as the version in use.
    EXPECT_FALSE(std::filesystem::exists(root / "state/harnesses.json"));
}

// What npm says a version declares it needs of Node.js: only a range this Node.js plainly fails
// keeps the version out; anything else is left to the start that proves it.
TEST_F(UpdateTaskTest, OnlyANodeRangeThisNodeFailsKeepsAVersionOut) {
    ScopedEnv latest("FAKE_NPM_LATEST", "3.0.0");
    ScopedEnv program("FAKE_NPM_PROGRAM", testing::kAnsweringAdapter);
    http.serve("/latest.txt", "0.0.1\n");
    // Each case pairs npm's answer about "engines" with whether the version ends up in use.
    // Answers that are unreadable, lack a "node" entry or hold one that is not text give no range;
    // "a newer one" is text, but not a range that can be judged.
    struct Case {
        std::string engines;
        bool installed;
    } cases[] = {
        {"", true},
        // Nested too deeply to be read: no answer, whatever range it names.
        {R"({"node":"<0.10","x":)" + std::string(kJsonDepthLimit, '[') +
             std::string(kJsonDepthLimit, ']') + "}",
         true},
        {R"({"npm":">=99"})", true},
        {R"({"node":20})", true},
        {R"({"node":">=0.10"})", true},
        {R"({"node":"a newer one"})", true},
        {"not an answer", true},
        {R"({"node":"<0.10"})", false},
    };
    for (const Case& c : cases) {
        // Without this, 3.0.0 recorded by an earlier case would no longer be newer than the
        // version in use, and later cases would stop before the question about Node.js.
        std::filesystem::remove_all(root / "state");
        ScopedEnv engines("FAKE_NPM_ENGINES", c.engines);
        ::testing::internal::CaptureStderr();
        run_upgrade_pass(stores, path, ChildCancel{});
        std::string err = ::testing::internal::GetCapturedStderr();
        // Both sides are booleans: the recorded spec must name 3.0.0 exactly when the case expects
        // an install.
        EXPECT_EQ(adapter_package_spec(Harness::Codex) == "@agentclientprotocol/codex-acp@3.0.0",
                  c.installed)
            << c.engines << "\n"
            << err;
    }
}

// The lines of `text` that begin with `prefix`.
std::string lines_starting(const std::string& text, std::string_view prefix) {
    std::string out;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // `end` is one past the newline, so a line is copied together with it. For "a\nb" the
        // first line is [0, 2) and the last, which has no newline, is [2, 3).
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, prefix.size(), prefix) == 0)
            out += text.substr(start, end - start);
        start = end;
    }
    return out;
}

// One version of a package on the test's own registry: its manifest and its files.
struct StandIn {
    std::string version;
    Json manifest;
    std::map<std::string, std::string> files;
};

constexpr const char* kCodexPackage = "@agentclientprotocol/codex-acp";

// A version that cannot load on any Node.js, as a package built for a newer one fails.
StandIn crashing_adapter(const std::string& version) {
    // The missing export is found while the module is being linked, before any of its code runs.
    // The "module" type is what makes Node.js read the file as an ES module, where such an import
    // is an error.
    return {version,
            {{"type", "module"}, {"bin", {{"codex-acp", "dist/index.js"}}}},
            {{"dist/index.js",
              "#!/usr/bin/env node\nimport { noSuchExport } from 'node:zlib';\n"
              "console.log(noSuchExport);\n"}}};
}

// `node_range` goes into "engines", which the pass reads through npm before it installs.
StandIn answering_adapter(const std::string& version, const std::string& node_range) {
    return {version,
            {{"bin", {{"codex-acp", "dist/index.js"}}}, {"engines", {{"node", node_range}}}},
            {{"dist/index.js", testing::kAnsweringAdapter}}};
}

// Real npm against a registry of the test's own on 127.0.0.1, which serves the Codex adapter's
// package document and archives; the other packages are unknown to it.
class UpgradeFromRegistryTest : public UpdateTaskTest {
protected:
    TempDir npm_home{"upgrade-npm"};
    // npm takes settings from variables named npm_config_*. The registry, cache and user
    // configuration all point to the test's own, so the machine's settings and cached packages do
    // not affect the result.
    ScopedEnv registry{"npm_config_registry", http.url() + "/"};
    ScopedEnv cache{"npm_config_cache", (npm_home / "cache").string()};
    ScopedEnv userconfig{"npm_config_userconfig", (npm_home / "npmrc").string()};
    ScopedEnv notifier{"npm_config_update_notifier", "false"};
    SearchPath real_path;
    std::string node_version;

    void SetUp() override {
        // The base set-up still writes a fake npm, but its folder is not on `real_path`, so these
        // tests do not use it.
        UpdateTaskTest::SetUp();
        auto npm = find_executable(agent_search_path(), "npm");
        ASSERT_TRUE(npm) << "npm is not on the search path";
        // Only npm's own folder and the system folders are searched, and Node.js must be found
        // there as well.
        real_path = {npm->parent_path(), "/usr/bin", "/bin"};
        auto node = find_executable(real_path, "node");
        ASSERT_TRUE(node);
        ChildCommand command;
        command.program = *node;
        command.args = {"--version"};
        auto out = run_to_completion(command, ChildCancel{});
        ASSERT_TRUE(out.ok() && out->success());
        // Drops the leading "v", because the message under test prints the version without it.
        node_version = std::string(trim_whitespace(out->out)).substr(1);
        http.serve("/latest.txt", "0.0.1\n");
    }

    static std::string archive_path(const std::string& version) {
        return "/archives/codex-acp-" + version + ".tgz";
    }

    // Serves one archive per version and a package document listing them all. The list must not be
    // empty, and its last entry becomes the latest version. Publishing again replaces the
    // document, so a test can move from one release to the next.
    void publish(const std::vector<StandIn>& versions) {
        Json document = {{"name", kCodexPackage}, {"versions", Json::object()}};
        for (const StandIn& v : versions) {
            Json manifest = v.manifest;
            manifest["name"] = kCodexPackage;
            manifest["version"] = v.version;
            testing::TarGz archive;
            // The package.json in the archive is written before the download address is added, so
            // that address appears just in the registry's document. npm packages keep their files
            // under a top folder named "package".
            archive.file("package/package.json", manifest.dump());
            for (const auto& [name, text] : v.files)
                archive.file("package/" + name, text);
            http.serve(archive_path(v.version), archive.bytes());
            manifest["dist"] = {{"tarball", http.url() + archive_path(v.version)}};
            document["versions"][v.version] = manifest;
        }
        document["dist-tags"] = {{"latest", versions.back().version}};
        // The slash of a scoped name is escaped in the request path, and the server matches text,
        // so both spellings of the escape are served.
        for (const char* slash : {"%2f", "%2F"})
            http.serve("/@agentclientprotocol" + std::string(slash) + "codex-acp", document.dump());
    }

    // Runs one pass and returns what it said about Codex. The orvik line, which comes with each
    // pass because 0.0.1 is refused, is filtered out.
    std::string pass() {
        ::testing::internal::CaptureStderr();
        run_upgrade_pass(stores, real_path, ChildCancel{});
        return lines_starting(::testing::internal::GetCapturedStderr(), "Updating Codex");
    }

    std::filesystem::path install_folder(const std::string& version) {
        // Follows the install folder naming, in which "@", "/" and the "@" before the version
        // become underscores.
        return adapters / ("_agentclientprotocol_codex-acp_" + version);
    }
};

TEST_F(UpgradeFromRegistryTest, ANewerVersionThatCannotStartIsNeitherUsedNorTriedAgain) {
    // A hand-made install of the version in use, so that the clean-up further down has something
    // it must keep.
    const auto pinned = install_folder("2.2.2");
    std::filesystem::create_directories(pinned / "node_modules" / kCodexPackage);
    std::ofstream(pinned / "node_modules" / kCodexPackage / "package.json") << "{}";
    publish({crashing_adapter("9.0.0")});

    EXPECT_EQ(pass(),
              "Updating Codex: @agentclientprotocol/codex-acp@9.0.0 does not start, so 2.2.2 stays "
              "in use: it ended with exit status 1 before it answered: SyntaxError: The requested "
              "module 'node:zlib' does not provide an export named 'noSuchExport'\n");
    // The archive was fetched, so the version was refused by its failed start and not by an
    // earlier check.
    EXPECT_EQ(http.requests(archive_path("9.0.0")), 1);
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@2.2.2");
    EXPECT_FALSE(std::filesystem::exists(install_folder("9.0.0")));
    // The next start's clean-up keeps the version in use.
    clean_adapter_folder();
    EXPECT_TRUE(std::filesystem::exists(pinned));

    // Passed over while it is the newest, also by a later run of the program.
    EXPECT_EQ(pass(), "");
    // The count has not moved and the pass was silent: the remembered version stops the upgrade
    // before the install.
    EXPECT_EQ(http.requests(archive_path("9.0.0")), 1);
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@2.2.2");

    // 9.1.0 is last and therefore the latest. Being newer than the remembered 9.0.0, it is tried,
    // and the old failure does not stand in its way.
    publish({crashing_adapter("9.0.0"), answering_adapter("9.1.0", ">=18")});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@9.1.0");
    EXPECT_TRUE(std::filesystem::exists(install_folder("9.1.0")));
}

TEST_F(UpgradeFromRegistryTest, AVersionForAnotherNodeIsNotInstalled) {
    // No present Node.js meets this range, so the version is turned down on its declaration alone,
    // although its program would answer.
    publish({answering_adapter("9.0.0", ">=999")});
    EXPECT_EQ(pass(),
              "Updating Codex: @agentclientprotocol/codex-acp@9.0.0 needs Node.js >=999, "
              "and the Node.js here is " +
                  node_version + "\n");
    // No archive request at all shows that the range is checked before the download.
    EXPECT_EQ(http.requests(archive_path("9.0.0")), 0);
    EXPECT_FALSE(std::filesystem::exists(root / "state/harnesses.json"));
    // The folder may be missing or empty; either way no part of an install was left behind.
    EXPECT_TRUE(!std::filesystem::exists(adapters) || std::filesystem::is_empty(adapters));
    // Not remembered: the same version is installed once this Node.js is what it asks for.
    publish({answering_adapter("9.0.0", "<999")});
    // Had 9.0.0 been stored as a failed version, this pass would skip it, since it is not newer
    // than itself.
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@9.0.0");
}

}  // namespace
}  // namespace zephrin::agent
