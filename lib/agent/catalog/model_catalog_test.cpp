/*
 * Tests the catalog parsers on literal texts and `ModelCatalogs` with real child processes.
 * `StandIn` supplies a shell script in place of a harness's command and counts its runs, which is
 * how the tests tell a cached answer from a new discovery. A manual clock drives freshness and the
 * deadline, so no test waits out the real 30 or 45 seconds. Two tests start a long sleeper below
 * the script to show that the whole process group dies, not just the script.
 */
#include "agent/catalog/model_catalog.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <future>
#include <thread>

#include "agent/test_support/fake_tools.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::read_file;
using zephrin::testing::TempDir;

// Gone, or a zombie left for init to reap: nothing of it runs any more.
bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. An error other than
    // ESRCH, such as a lack of permission, does not mean that it is gone.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain one, hence the search from the end. In "123 (sleep) Z 1" the parenthesis is at 10
    // and the state at 12.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Holds no single quote, because the tests wrap it in a shell `echo '...'`.
const char* kCatalog =
    R"([{"id":"m1","name":"Model one","provider":null,"capabilities_known":true,"reasoning":["low","high"],)"
    R"("default_reasoning":"low","service_tiers":[{"id":"fast","name":"Fast"}]}])";

// Stand-in catalog commands: a shell script per test, counting its runs in a file.
struct StandIn {
    TempDir dir;
    // Read each time a command is prepared, so a test may change it between discoveries.
    std::string body;
    int runs() const {
        // Each run appends one line, so the newlines are the runs. The script counts itself, which
        // leaves out a command that was prepared but never started.
        std::string text = read_file(dir.path() / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    ModelCatalogs::CommandSource source() {
        return [this](Harness, const std::filesystem::path& folder) -> Result<CatalogCommand> {
            auto path = dir.path() / "catalog";
            testing::write_script(
                path, "#!/bin/sh\necho run >> " + (dir.path() / "runs").string() + "\n" + body);
            CatalogCommand out;
            out.command.program = path;
            out.cwd = folder;
            return out;
        };
    }
};

TEST(ModelCatalogParse, ReadsModelsAndRefusesMissingOrRepeatedMembers) {
    auto models = parse_model_catalog(
        R"([{"id":"a","name":"A","capabilities_known":false,"reasoning":[],"service_tiers":[]}])");
    ASSERT_TRUE(models.ok()) << models.error().to_string();
    ASSERT_EQ(models->size(), 1u);
    // An absent member leaves the optional empty, just as a null does.
    EXPECT_FALSE((*models)[0].provider);
    EXPECT_FALSE((*models)[0].default_reasoning);

    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"([{"id":"a","name":"A","capabilities_known":false,"reasoning":[]}])",
         "missing field `service_tiers`"},
        {R"([{"id":"a","id":"b","name":"A","capabilities_known":false,"reasoning":[],"service_tiers":[]}])",
         "duplicate field `id`"},
        {R"([{"id":"a","name":"A","capabilities_known":false,"reasoning":[],"service_tiers":[{"id":"fast"}]}])",
         "missing field `name`"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_model_catalog(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().to_string(), c.error);
    }
    // Text after a complete array refuses the whole catalog, although the array alone parses.
    EXPECT_FALSE(parse_model_catalog(std::string(kCatalog) + " x").ok());
    // Writes the catalog and reads it back: a null provider, a set default and a tier must all
    // survive.
    auto round = parse_model_catalog(models_to_json(*parse_model_catalog(kCatalog)).dump());
    ASSERT_TRUE(round.ok());
    EXPECT_EQ(*round, *parse_model_catalog(kCatalog));
}

// Three records cover the cases: "bare" states nothing, "e" states all three capabilities, and "f"
// leaves out `ultrafast`.
TEST(ModelCatalogParse, OrvikModelsBecomeModels) {
    auto catalog = parse_orvik_catalog(
        R"({"models":[{"id":"bare"},{"id":"e","name":"E","efforts":["low"],"fast":false,"ultrafast":true},)"
        R"({"id":"f","efforts":[],"fast":true}]})");
    ASSERT_TRUE(catalog.ok()) << catalog.error().to_string();
    auto models = orvik_catalog_models(*catalog);
    ASSERT_EQ(models.size(), 3u);
    // Without a name the id stands in for it.
    EXPECT_EQ(models[0].name, "bare");
    EXPECT_TRUE(models[0].reasoning.empty());
    EXPECT_TRUE(models[0].service_tiers.empty());
    EXPECT_FALSE(models[0].capabilities_known);
    // `fast` is false here, yet stated, so the capabilities count as known and only the ultrafast
    // tier appears.
    EXPECT_TRUE(models[1].capabilities_known);
    EXPECT_EQ(models[1].service_tiers, (std::vector<ServiceTier>{{"ultrafast", "Ultrafast"}}));
    EXPECT_FALSE(models[2].capabilities_known);
    EXPECT_EQ(models[2].service_tiers, (std::vector<ServiceTier>{{"fast", "Fast"}}));
}

TEST(ModelCatalogs, CachesPerFolderForThirtySeconds) {
    // Time moves only when the test advances it, so an answer's age is exact.
    ManualClock clock;
    StandIn stand_in{TempDir(), std::string("echo '") + kCatalog + "'\n"};
    ModelCatalogs catalogs(clock, ChildCancel{}, stand_in.source());
    auto folder = stand_in.dir.path();

    ASSERT_TRUE(catalogs.discover(Harness::Codex, folder).ok());
    clock.advance(std::chrono::seconds(29));
    // Same folder written differently, and a second harness with its own cache.
    auto again = catalogs.discover(Harness::Codex, folder.string() + "//");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)[0].id, "m1");
    EXPECT_EQ(stand_in.runs(), 1);
    // Claude's entry starts at second 29 and leaves the Codex entry as it was.
    ASSERT_TRUE(catalogs.discover(Harness::Claude, folder).ok());
    EXPECT_EQ(stand_in.runs(), 2);
    // 29 + 2 = 31 seconds since the Codex answer, past the limit of 30, so the script runs a third
    // time.
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(catalogs.discover(Harness::Codex, folder).ok());
    EXPECT_EQ(stand_in.runs(), 3);
    // The new answer replaced the stale one instead of standing beside it.
    EXPECT_EQ(catalogs.cached_folders(Harness::Codex).size(), 1u);
}

// Whichever call draws the first ticket runs the script. The other waits for its turn and then
// finds an answer of age 0, since the clock stands still.
TEST(ModelCatalogs, ConcurrentCallsRunTheCommandOnce) {
    ManualClock clock;
    StandIn stand_in{TempDir(), std::string("echo '") + kCatalog + "'\n"};
    ModelCatalogs catalogs(clock, ChildCancel{}, stand_in.source());
    auto first = std::async(std::launch::async,
                            [&] { return catalogs.discover(Harness::Codex, stand_in.dir.path()); });
    auto second = std::async(
        std::launch::async, [&] { return catalogs.discover(Harness::Codex, stand_in.dir.path()); });
    EXPECT_TRUE(first.get().ok());
    EXPECT_TRUE(second.get().ok());
    EXPECT_EQ(stand_in.runs(), 1);
}

TEST(ModelCatalogs, EvictsTheOldestOfThirtyThreeFolders) {
    ManualClock clock;
    StandIn stand_in{TempDir(), std::string("echo '") + kCatalog + "'\n"};
    ModelCatalogs catalogs(clock, ChildCancel{}, stand_in.source());
    for (int i = 0; i < 33; ++i) {
        auto folder = stand_in.dir.path() / std::to_string(i);
        // The folder becomes the script's working directory, so it must exist or the child cannot
        // start.
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(catalogs.discover(Harness::Pi, folder).ok());
    }
    auto folders = catalogs.cached_folders(Harness::Pi);
    ASSERT_EQ(folders.size(), 32u);
    // Folders "0" to "32" were asked for in order, and the 33rd pushed out "0".
    EXPECT_EQ(folders.front(), stand_in.dir.path() / "1");
    // A stale entry is replaced and moves to the end.
    clock.advance(std::chrono::seconds(30));
    // An age of exactly 30 seconds is already stale. The order is now 1 to 4, 6 to 32, then 5, and
    // nothing was evicted for it.
    ASSERT_TRUE(catalogs.discover(Harness::Pi, stand_in.dir.path() / "5").ok());
    folders = catalogs.cached_folders(Harness::Pi);
    ASSERT_EQ(folders.size(), 32u);
    EXPECT_EQ(folders.back(), stand_in.dir.path() / "5");
}

TEST(ModelCatalogs, FailuresNameTheHarnessAndKeepTheCache) {
    ManualClock clock;
    StandIn stand_in{TempDir(), std::string("echo '") + kCatalog + "'\n"};
    ModelCatalogs catalogs(clock, ChildCancel{}, stand_in.source());
    auto folder = stand_in.dir.path();
    ASSERT_TRUE(catalogs.discover(Harness::Claude, folder).ok());
    // Makes the Claude entry stale; while it was fresh, the Claude cases would get the cached
    // answer and never run their scripts.
    clock.advance(std::chrono::seconds(31));

    struct Case {
        Harness harness;
        std::string body;
        std::string error;
    } cases[] = {
        {Harness::Claude, "echo '[]'\n", "The harness returned an empty model catalog"},
        {Harness::Claude, "echo '  SDK not signed in \n' >&2\nexit 3\n",
         "Claude Code model discovery: SDK not signed in"},
        {Harness::Orvik, "echo '{\"model\":[]}'\n",
         "ORVIK returned an unreadable model catalog: missing field `models`"},
        {Harness::Codex, "echo '[{\"id\":\"a\"}]'\n", "missing field `name`"},
    };
    // Messages are compared whole. Only the nonzero exit and the ORVIK parse error gain a prefix
    // that names the harness; the Codex parse error comes through bare.
    for (const Case& c : cases) {
        stand_in.body = c.body;
        auto result = catalogs.discover(c.harness, folder);
        ASSERT_FALSE(result.ok()) << c.error;
        EXPECT_EQ(result.error().to_string(), c.error);
    }
    // The stale Claude entry is still the one in the cache.
    EXPECT_EQ(catalogs.cached_folders(Harness::Claude).size(), 1u);
    // A failed first discovery adds no entry.
    EXPECT_TRUE(catalogs.cached_folders(Harness::Orvik).empty());
}

TEST(ModelCatalogs, AHangingCommandTimesOutAndLeavesNoProcessOfItsGroup) {
    ManualClock clock;
    StandIn stand_in{TempDir(), ""};
    auto pid_file = stand_in.dir.path() / "sleeper";
    // The script starts the sleeper in its own group and waits for it, so it never ends by itself.
    // The pid is written to a temporary name and then renamed, so the file is complete as soon as
    // it exists.
    stand_in.body = "sleep 600 &\necho $! > " + pid_file.string() + ".tmp\nmv " +
                    pid_file.string() + ".tmp " + pid_file.string() + "\nwait\n";
    ModelCatalogs catalogs(clock, ChildCancel{}, stand_in.source());
    // The clock stands still until the advance below, so this equals the deadline the discovery
    // works out for itself.
    SteadyTime deadline = clock.now() + kDiscoveryDeadline;
    auto call = std::async(std::launch::async,
                           [&] { return catalogs.discover(Harness::Codex, stand_in.dir.path()); });
    // Time may move only once the discovery waits on its deadline. Advanced earlier, the clock
    // could already read 45 when the deadline is taken, which would put it at 90, never to be
    // reached.
    ASSERT_TRUE(clock.await_waiter(deadline, std::chrono::seconds(60)));
    // The script's own child is a process event, not a timer: it is looked for, not waited out.
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return std::filesystem::exists(pid_file); }));
    // Lands exactly on the deadline, which already counts as passed.
    clock.advance(kDiscoveryDeadline);
    auto result = call.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "Model discovery timed out");
    pid_t sleeper = std::stoi(read_file(pid_file));
    // SIGKILL is delivered before the call returns, but the kernel may take a moment to finish it.
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return process_gone(sleeper); }));
}

// A caller that stops waiting ends the discovery's whole process group, and nothing is cached; a
// call abandoned before its turn runs nothing. The context's end reaches the call's process too.
TEST(ModelCatalogs, AnAbandonedDiscoveryEndsItsProcessGroupAndKeepsNothing) {
    ManualClock clock;
    StandIn stand_in{TempDir(), ""};
    auto pid_file = stand_in.dir.path() / "sleeper";
    stand_in.body = "sleep 600 &\necho $! > " + pid_file.string() + ".tmp\nmv " +
                    pid_file.string() + ".tmp " + pid_file.string() + "\nwait\n";
    // The catalogs get a copy, but copies share their state, so cancelling this one later reaches
    // them.
    ChildCancel context;
    ModelCatalogs catalogs(clock, context, stand_in.source());
    // The discovery's script and its sleeper are processes of their own.
    auto sleeper_started = [&] {
        (void)zephrin::testing::wait_until([&] { return std::filesystem::exists(pid_file); });
        pid_t pid = std::stoi(read_file(pid_file));
        // Removed so that the second use waits for the next script's pid instead of reading the
        // old one.
        std::filesystem::remove(pid_file);
        return pid;
    };
    auto gone = [&](pid_t pid) {
        return zephrin::testing::wait_until([&] { return process_gone(pid); });
    };

    ChildCancel call;
    auto abandoned = std::async(std::launch::async, [&] {
        return catalogs.discover(Harness::Codex, stand_in.dir.path(), call);
    });
    pid_t sleeper = sleeper_started();
    // The sleeper is known to run by now, so this cancel hits a started group and not a call still
    // waiting to start.
    call.cancel();
    EXPECT_FALSE(abandoned.get().ok());
    EXPECT_TRUE(gone(sleeper));
    EXPECT_TRUE(catalogs.cached_folders(Harness::Codex).empty());

    const int runs = stand_in.runs();
    // `call` stays cancelled for good, so this discovery gets its turn, fails there and leaves the
    // run count unchanged.
    EXPECT_FALSE(catalogs.discover(Harness::Codex, stand_in.dir.path(), call).ok());
    EXPECT_EQ(stand_in.runs(), runs);

    // The test never cancels `other` itself; ending the context has to do it.
    ChildCancel other;
    auto ended = std::async(std::launch::async, [&] {
        // Pi has its own cache and turn, so nothing from the Codex calls plays a part here.
        return catalogs.discover(Harness::Pi, stand_in.dir.path(), other);
    });
    sleeper = sleeper_started();
    context.cancel();
    EXPECT_FALSE(ended.get().ok());
    EXPECT_TRUE(gone(sleeper));
    EXPECT_TRUE(catalogs.cached_folders(Harness::Pi).empty());
}

}  // namespace
}  // namespace zephrin::agent
