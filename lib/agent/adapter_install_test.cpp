/*
 * Checks which adapter version is chosen, how recorded versions are stored, and how npm installs
 * and helper files land in the state folder. Most tests run through a fixture that points the
 * state folder at a temporary directory and puts a scripted npm first on the search path;
 * environment variables steer that npm, and its log shows what was run. One test uses the real npm
 * against a loopback registry, with its configuration redirected into a temporary directory. The
 * version order and the message parsing are plain functions, tested from tables without the
 * fixture.
 */
#include "agent/adapter_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <future>

#include "agent/semver.h"
#include "agent/test_support/fake_tools.h"
#include "agent/test_support/loopback_http.h"
#include "base/bounded_json.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/user_notice.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

// Declaration order matters: `root` is built first because the members after it derive their paths
// from it, and it is destroyed last, after the environment variables that name it.
class AdapterInstallTest : public ::testing::Test {
protected:
    TempDir root{"adapters"};
    ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    // One set for the whole test, so installs made by the same test share their install locks; the
    // cancel test depends on that to make its second install wait.
    AgentStores stores;
    ScopedEnv log{"FAKE_NPM_LOG", (root / "npm.log").string()};
    // The scripted npm's folder leads, so it is found before an npm in the system folders.
    SearchPath path{root / "bin", "/usr/bin", "/bin"};

    void SetUp() override { testing::write_fake_npm(root / "bin"); }
    // Writes raw text rather than calling write_installed_harnesses, so a test can store malformed
    // JSON, duplicate keys or an unknown harness.
    void write_installed(const std::string& text) {
        write_file(root / "state/harnesses.json", text);
    }
    // Counts log lines; a log that does not exist yet gives 0, because the first getline on the
    // unopened stream fails.
    int npm_calls() {
        std::ifstream in(root / "npm.log");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
};

// Each entry must be newer than the one before it. "beta.11" after "beta.2" shows that numeric
// parts compare as numbers, since as text "11" would sort first. "1.0.0+build" ranks above "1.0.0"
// here, although SemVer precedence ignores build metadata.
TEST(SemVerOrder, Precedence) {
    const char* ordered[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.0+build",      "1.0.1",        "1.10.0"};
    for (size_t i = 1; i < std::size(ordered); ++i)
        EXPECT_TRUE(version_is_newer(ordered[i], ordered[i - 1]))
            << ordered[i] << " > " << ordered[i - 1];
    // A candidate that is not strict SemVer is not newer, however high it looks: a "v" prefix, a
    // missing third part and a leading zero each rule it out.
    EXPECT_FALSE(version_is_newer("v2.0.0", "1.0.0"));
    EXPECT_FALSE(version_is_newer("2.0", "1.0.0"));
    EXPECT_FALSE(version_is_newer("01.0.0", "0.0.1"));
    // Equal is not newer, so recording the pinned version itself changes nothing.
    EXPECT_FALSE(version_is_newer("1.0.0", "1.0.0"));
}

// The expected strings contain the pinned Codex version. When the pin moves, they must move too,
// and 2.3.0 and 3.0.0 must stay above it for their cases to prove anything.
TEST_F(AdapterInstallTest, SpecFollowsOnlyNewerRecordedVersions) {
    EXPECT_EQ(adapter_package_spec(Harness::Codex), "@agentclientprotocol/codex-acp@2.2.2");
    EXPECT_FALSE(adapter_package_spec(Harness::Orvik));
    // An unknown top-level key is tolerated, but an unknown harness or text after the closing
    // brace voids the whole file, so the valid "9.0.0" beside "Gemini" is ignored and 2.2.2
    // stands. Of duplicate keys the last counts: 1.0.0 then 3.0.0 gives 3.0.0, whereas keeping the
    // first would fall back to the pin.
    struct Case {
        std::string file;
        const char* spec;
    } cases[] = {
        {R"({"packages":{"Codex":"2.2.1"}})", "@agentclientprotocol/codex-acp@2.2.2"},
        // Nested deeper than a file from outside may be: unreadable, whatever else it says.
        {R"({"packages":{"Codex":"2.3.0"},"other":)" + std::string(kJsonDepthLimit, '[') +
             std::string(kJsonDepthLimit, ']') + "}",
         "@agentclientprotocol/codex-acp@2.2.2"},
        {R"({"packages":{"Codex":"2.2.2"}})", "@agentclientprotocol/codex-acp@2.2.2"},
        {R"({"packages":{"Codex":"2.3.0"},"other":1})", "@agentclientprotocol/codex-acp@2.3.0"},
        {R"({"packages":{"Codex":"v9.0.0"}})", "@agentclientprotocol/codex-acp@2.2.2"},
        {R"({"packages":{"Codex":"9.0.0","Gemini":"1.0.0"}})",
         "@agentclientprotocol/codex-acp@2.2.2"},
        {R"({"packages":{"Codex":"9.0.0"}} x)", "@agentclientprotocol/codex-acp@2.2.2"},
        {R"({"packages":{"Codex":"1.0.0","Codex":"3.0.0"}})",
         "@agentclientprotocol/codex-acp@3.0.0"},
    };
    // The file changes between calls within one process, so adapter_package_spec has to read it
    // afresh instead of remembering an earlier answer.
    for (const auto& c : cases) {
        write_installed(c.file);
        EXPECT_EQ(adapter_package_spec(Harness::Codex), c.spec) << c.file.substr(0, 60);
    }
}

TEST_F(AdapterInstallTest, RecordedVersionsRoundTrip) {
    InstalledHarnesses installed;
    installed.packages[Harness::Claude] = "1.2.3";
    ASSERT_TRUE(write_installed_harnesses(installed).ok());
    // Writing replaces the whole file, so a caller adding one harness must start from what is
    // recorded; without this read the Claude entry would be lost.
    installed = read_installed_harnesses();
    installed.packages[Harness::Codex] = "9.9.9";
    ASSERT_TRUE(write_installed_harnesses(installed).ok());
    std::ifstream in(root / "state/harnesses.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The map sorts by enum value, so Codex comes before Claude although it was added second.
    EXPECT_EQ(text, R"({"packages":{"Codex":"9.9.9","Claude":"1.2.3"}})");
}

// The file is private like the stores whatever the umask, and no temporary sibling stays.
TEST_F(AdapterInstallTest, RecordedVersionsArePrivate) {
    // With nothing masked, the mode seen below is the one the writer asked for; under a umask of
    // 077 even a file created as 0666 would end up 0600 and pass. The umask belongs to the whole
    // process, so it is restored before the first ASSERT, which could leave the test early.
    const mode_t old_mask = ::umask(0);
    InstalledHarnesses installed;
    installed.packages[Harness::Pi] = "1.0.5";
    auto written = write_installed_harnesses(installed);
    ::umask(old_mask);
    ASSERT_TRUE(written.ok()) << written.error().to_string();
    struct stat st {};
    ASSERT_EQ(::stat((root / "state/harnesses.json").c_str(), &st), 0);
    // 07777 also covers the setuid, setgid and sticky bits, which must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (auto& e : std::filesystem::directory_iterator(root / "state"))
        EXPECT_EQ(e.path().filename(), "harnesses.json");
}

// A file that cannot be used falls back to the pinned versions, and the user hears why once;
// a missing file is the first run and says nothing.
TEST_F(AdapterInstallTest, UnusableRecordedVersionsAreToldToTheUser) {
    // Notices outlive a single test, and the unusable files of
    // SpecFollowsOnlyNewerRecordedVersions may already have used up the one report.
    user_notice::testing::reset();
    EXPECT_TRUE(read_installed_harnesses().packages.empty());
    EXPECT_TRUE(user_notice::take().empty());
    write_installed(R"({"packages":{"Gemini":"1.0.0"}})");
    EXPECT_TRUE(read_installed_harnesses().packages.empty());
    EXPECT_TRUE(read_installed_harnesses().packages.empty());
    // Two failed reads must leave exactly one entry, and it carries the parser's reason after the
    // fixed prefix.
    EXPECT_EQ(user_notice::take(), (std::vector<std::string>{std::string(kHarnessesUnreadable) +
                                                             "unknown harness `Gemini`"}));
}

TEST_F(AdapterInstallTest, InstallsOnceIntoNamedFolder) {
    auto dir =
        npm_install_adapter(stores, "@earendil-works/pi-coding-agent@1.0.4", path, ChildCancel{});
    ASSERT_TRUE(dir.ok()) << dir.error().to_string();
    // The leading underscore comes from the "@" of the scope; the "/" and the "@" before the
    // version become the other replaced characters.
    EXPECT_EQ(dir->filename(), "_earendil-works_pi-coding-agent_1.0.4");
    EXPECT_TRUE(std::filesystem::is_regular_file(
        adapter_package_json(*dir, "@earendil-works/pi-coding-agent")));
    ASSERT_TRUE(
        npm_install_adapter(stores, "@earendil-works/pi-coding-agent@1.0.4", path, ChildCancel{})
            .ok());
    // The second call has to be answered from the finished folder. The count also relies on the
    // query for npm's global configuration adding no line to this log.
    EXPECT_EQ(npm_calls(), 1);
    for (auto& e : std::filesystem::directory_iterator(root / "state/adapters"))
        EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos);
}

// The install names the global configuration file npm itself reads, when npm names one, and runs
// npm on the search path it was given.
TEST_F(AdapterInstallTest, TheInstallReadsNpmsOwnGlobalConfiguration) {
    // Only an answer of one non-empty line that is not "undefined" is passed on, with its line
    // ending removed. A failing query or two lines drop the argument, and the install still goes
    // ahead.
    struct Case {
        std::optional<std::string> answer;  // what `npm config get globalconfig` prints
        const char* expected;               // in the install's arguments; "" = no such argument
    } cases[] = {
        {"/usr/etc/npmrc\n", "--globalconfig /usr/etc/npmrc "},
        {"/opt/node/etc/npmrc", "--globalconfig /opt/node/etc/npmrc "},
        {std::nullopt, ""},
        {"", ""},
        {"undefined\n", ""},
        {"/a/npmrc\n/b/npmrc\n", ""},
    };
    ScopedEnv path_log{"FAKE_NPM_PATH_LOG", (root / "path.log").string()};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(fails)"));
        // Without a value the variable is unset, which stands for a query that fails.
        ScopedEnv answer{"FAKE_NPM_GLOBALCONFIG", c.answer};
        // Cleared for each case, so that the first line read below belongs to this install.
        std::filesystem::remove(root / "npm.log");
        // Each case needs a package version that is not installed yet, 1.0.0 up to 1.0.5; a
        // repeated one would return its folder without running npm and leave no log to inspect.
        const std::string spec = "case-adapter@1.0." + std::to_string(n++);
        ASSERT_TRUE(npm_install_adapter(stores, spec, path, ChildCancel{}).ok());
        std::ifstream in(root / "npm.log");
        std::string line;
        std::getline(in, line);
        // The expected text ends in a space, so it matches only when the path stops there and
        // another argument follows.
        if (*c.expected)
            EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        else
            EXPECT_EQ(line.find("--globalconfig"), std::string::npos) << line;
        // The spec must be the last argument: this takes what follows the last space of the logged
        // command line.
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), spec);
        std::ifstream path_in(root / "path.log");
        std::string used;
        std::getline(path_in, used);
        // The first PATH entry npm saw must be the first folder of the search path passed in.
        EXPECT_EQ(used.substr(0, used.find(':')), (root / "bin").string());
    }
}

// The `\\n` and `\\r` in the first case are escapes inside the variable's value. The message keeps
// the last line that is not blank, without its carriage return; with no text to quote, the second
// case gets the fallback "npm failed".
TEST_F(AdapterInstallTest, FailuresCarryNpmLastErrorLine) {
    struct Case {
        const char* fail;
        bool empty;
        const char* message;
    } cases[] = {
        {"npm WARN old\\nnpm ERR! code E404\\r\\n\\n", false,
         "npm install failed: npm ERR! code E404"},
        {"", true, "npm install failed: npm failed"},
    };
    for (const auto& c : cases) {
        ScopedEnv fail("FAKE_NPM_FAIL",
                       *c.fail ? std::optional<std::string>(c.fail) : std::nullopt);
        ScopedEnv empty("FAKE_NPM_EMPTY", c.empty ? std::optional<std::string>("1") : std::nullopt);
        auto r = npm_install_adapter(stores, "pkg@1.0.0", path, ChildCancel{});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().to_string(), c.message);
        EXPECT_FALSE(std::filesystem::exists(
            root / ("state/adapters/pkg_1.0.0.partial-" + std::to_string(::getpid()))));
        // A folder under the final name counts as installed, so one left by a failure would make
        // the next attempt return it instead of running npm again.
        EXPECT_FALSE(std::filesystem::exists(root / "state/adapters/pkg_1.0.0"));
    }
}

// An npm that cannot even be started (its interpreter is gone) fails the install with the start's
// own error and leaves no staging behind, as a cancel that refuses the start does.
TEST_F(AdapterInstallTest, AnNpmThatCannotStartLeavesNoStaging) {
    // The script exists, so the lookup finds it and the failure comes only when it is started,
    // unlike in MissingNpm, where the lookup itself fails.
    testing::write_script(root / "broken/npm", "#!/nonexistent/interpreter\n");
    auto r = npm_install_adapter(stores, "pkg@1.0.0", {root / "broken"}, ChildCancel{});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_string().find("Cannot start"), std::string::npos)
        << r.error().to_string();
    // The iterator throws when the adapters folder is missing, so this also requires that the
    // install got far enough to create it.
    for (auto& e : std::filesystem::directory_iterator(root / "state/adapters"))
        ADD_FAILURE() << "left behind: " << e.path();
}

// Installs take turns; one waiting for another's turn gives up as soon as its own work is
// cancelled, while the other runs on, and a cancelled install leaves neither npm nor its staging.
TEST_F(AdapterInstallTest, ACancelEndsTheWaitForAnotherInstallAndTheInstallItself) {
    const auto started = root / "npm-started";
    // Reading the npm's process id from a FIFO blocks until it is announced, so the test knows the
    // first install is running npm, and so holds the turn, without sleeping.
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    // Optional so that it can be dropped before the last install, which would otherwise be held as
    // well.
    std::optional<ScopedEnv> hold(std::in_place, "FAKE_NPM_HOLD", started.string());
    // Both threads use these by reference. They are declared before the futures, whose destructors
    // wait for the threads, so they outlive them.
    ChildCancel first_cancel, second_cancel;
    auto first = std::async(std::launch::async, [&] {
        return npm_install_adapter(stores, "one@1.0.0", path, first_cancel);
    });
    const pid_t npm = testing::read_announced_pid(started);
    ASSERT_GT(npm, 0);

    auto second = std::async(std::launch::async, [&] {
        return npm_install_adapter(stores, "two@1.0.0", path, second_cancel);
    });
    // The cancel may arrive while the second install waits or before it has begun to; either way
    // it must end with kChildCancelled.
    second_cancel.cancel();
    auto refused = second.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), kChildCancelled);
    // Signal 0 only asks whether the process exists.
    EXPECT_EQ(::kill(npm, 0), 0) << "the first install's npm still runs";

    first_cancel.cancel();
    auto ended = first.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().to_string(), kChildCancelled);
    // Cleared so that ESRCH below can only come from this kill. A process that was killed but not
    // reaped still exists as a zombie and would let the call succeed.
    errno = 0;
    EXPECT_EQ(::kill(npm, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "npm was killed and reaped";
    for (auto& e : std::filesystem::directory_iterator(root / "state/adapters"))
        ADD_FAILURE() << "left behind: " << e.path();

    // The turn is free again.
    hold.reset();
    EXPECT_TRUE(npm_install_adapter(stores, "two@1.0.0", path, ChildCancel{}).ok());
}

TEST_F(AdapterInstallTest, MissingNpm) {
    auto r = npm_install_adapter(stores, "pkg@1.0.0", {root / "nothing"}, ChildCancel{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Node.js is not installed");
}

TEST_F(AdapterInstallTest, HelperFilesAreNamedByContent) {
    auto a = install_adapter_file("pi-acp", "text");
    auto b = install_adapter_file("pi-acp", "text");
    // One changed letter must give a new name, because an existing file is reused without
    // comparing its text.
    auto c = install_adapter_file("pi-acp", "texu");
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(a->filename().string(), adapter_file_name("pi-acp", "text"));
    // With no bytes to mix in, the hash stays at the 64-bit FNV-1a starting value.
    EXPECT_EQ(adapter_file_name("x", ""), "x-cbf29ce484222325.mjs");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(root / "state/adapters"))
        files += e.is_regular_file();
    // Three calls leave two files, and a leftover temporary file would raise the count.
    EXPECT_EQ(files, 2u);
}

// npm run plainly reads its global configuration file (where `npm config set -g` writes, and
// where a distribution keeps its CA file, proxy or registry mirror) and the user's ~/.npmrc. An
// install into the staging folder reads both as well: here each names the registry that serves
// the package, and nothing else could.
TEST(NpmInstallWithRealNpm, ReadsTheGlobalAndTheUsersConfiguration) {
    const auto npm = find_executable(agent_search_path(), "npm");
    if (!npm)
        GTEST_SKIP() << "npm is not installed";
    testing::LoopbackHttp registry;
    const std::string name = "zephrin-probe-adapter";
    const std::string tarball = "/" + name + "/-/" + name + "-1.0.0.tgz";
    // npm packs a package's files under a top folder named "package" and strips that folder when
    // it unpacks.
    registry.serve(tarball, testing::TarGz()
                                .file("package/package.json",
                                      R"({"name":"zephrin-probe-adapter","version":"1.0.0"})")
                                .file("package/run.js", "console.log('adapter')\n")
                                .bytes());
    // npm asks for this document first and then downloads the archive from its `dist.tarball`, so
    // the address must point back to the loopback server.
    registry.serve("/" + name, R"({"name":"zephrin-probe-adapter","dist-tags":{"latest":"1.0.0"},)"
                               R"("versions":{"1.0.0":{"name":"zephrin-probe-adapter",)"
                               R"("version":"1.0.0","dist":{"tarball":")" +
                                   registry.url() + tarball + R"("}}}})");
    struct Case {
        const char* config;  // where the registry is named
    } cases[] = {{"global/etc/npmrc"}, {"home/.npmrc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TempDir root{"npmrc"};
        ScopedEnv state{"ZEPHRIN_STATE_DIR", (root / "state").string()};
        // npm finds the user's .npmrc through HOME; moving it also keeps the developer's own
        // settings out of the test.
        ScopedEnv home{"HOME", (root / "home").string()};
        // npm's global files live under its prefix; this one is the test's own.
        ScopedEnv prefix{"npm_config_prefix", (root / "global").string()};
        // A fresh cache for each case; with a shared one the second install could be served
        // without a request, and the count below would not rise.
        ScopedEnv cache{"npm_config_cache", (root / "cache").string()};
        // npm lets environment variables override its configuration files, so an inherited
        // registry or file location would defeat the test. The guards are kept in the vector to
        // hold until the end of the iteration.
        std::vector<std::unique_ptr<ScopedEnv>> cleared;
        for (const char* variable :
             {"NPM_CONFIG_PREFIX", "npm_config_globalconfig", "NPM_CONFIG_GLOBALCONFIG",
              "npm_config_userconfig", "NPM_CONFIG_USERCONFIG", "npm_config_registry",
              "NPM_CONFIG_REGISTRY"})
            cleared.push_back(std::make_unique<ScopedEnv>(variable, std::nullopt));
        write_file(root / c.config, "registry=" + registry.url() + "/\n");
        // The server serves both cases and its count keeps running, so only the increase shows
        // that this install reached it.
        const int before = registry.requests(tarball);
        AgentStores stores;
        auto dir = npm_install_adapter(stores, name + "@1.0.0", agent_search_path(), ChildCancel{});
        ASSERT_TRUE(dir.ok()) << dir.error().to_string();
        EXPECT_TRUE(std::filesystem::is_regular_file(adapter_package_json(*dir, name)));
        EXPECT_GT(registry.requests(tarball), before);
    }
}

TEST(NpmFailureDetail, TheCauseComesBeforeTheLogLine) {
    const char* log = "npm error A complete log of this run can be found in: /h/.npm/_logs/1.log";
    struct Case {
        std::string output;
        std::string detail;
    } cases[] = {
        // npm 10 behind a dead network: the last line alone would say nothing of it.
        {"npm error code ENOTFOUND\nnpm error syscall getaddrinfo\nnpm error errno ENOTFOUND\n"
         "npm error network request to https://registry.npmjs.org/x failed, reason: getaddrinfo "
         "ENOTFOUND registry.npmjs.org\n" +
             std::string(log) + "\n",
         "The package registry cannot be reached (ENOTFOUND). A complete log of this run can be "
         "found in: /h/.npm/_logs/1.log"},
        {"npm error code ETARGET\nnpm error notarget No matching version found for x@9.9.9.\n" +
             std::string(log),
         "x@9.9.9 is not in the package registry (ETARGET). A complete log of this run can be "
         "found in: /h/.npm/_logs/1.log"},
        {"npm error code E404\nnpm error 404 Not Found - GET https://registry.npmjs.org/x\n" +
             std::string(log),
         "x@9.9.9 is not in the package registry (E404). A complete log of this run can be found "
         "in: /h/.npm/_logs/1.log"},
        {"npm error code ENOSPC\nnpm error syscall write\nnpm error errno -28\n" + std::string(log),
         "The disk is full (ENOSPC). A complete log of this run can be found in: "
         "/h/.npm/_logs/1.log"},
        // An unknown code: npm's own first error line is the cause.
        {"npm error code EWEIRD\nnpm error something odd happened\n" + std::string(log),
         "something odd happened. A complete log of this run can be found in: "
         "/h/.npm/_logs/1.log"},
        // Without the log line npm's last line says it, as before.
        {"npm WARN old\nnpm ERR! code E404\r\n", "npm ERR! code E404"},
        {"plain failure\n", "plain failure"},
        {" \n", "npm failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(npm_failure_detail(c.output, "x@9.9.9"), c.detail) << c.output;
}

TEST(LastMessageLine, Cases) {
    // Going back from the end, the line of two spaces and the empty line are skipped, and "b\r"
    // loses its carriage return.
    EXPECT_EQ(last_message_line("a\nb\r\n\n  \n"), "b");
    EXPECT_EQ(last_message_line("only"), "only");
    EXPECT_FALSE(last_message_line(" \n\r\n"));
}

}  // namespace
}  // namespace zephrin::agent
