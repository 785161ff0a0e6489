#include "startup/launch_stores.h"

#include <gtest/gtest.h>

#include "app_state/test_support/sample_session.h"
#include "base/testing/env.h"

namespace zephrin::startup {
namespace {

using zephrin::testing::TempDir;

// Writes a saved session into `dir` as a previous run would have.
void save_previous_run(const std::filesystem::path& dir) {
    auto previous = app_state::open_store_at_launch(std::make_shared<agent::AgentStores>(), dir,
                                                    app_state::default_checkpoint);
    ASSERT_TRUE(previous.store.has_writer());
    previous.store.save_snapshot(
        std::make_shared<const app_state::SessionState>(app_state::testing::minimal_session()));
    // The store flushes and closes as it goes.
}

// What the thread opened is what the launch takes, the saved session whole; opened on the
// calling thread (a thread that could not start) it is the same.
TEST(LaunchStores, TheLaunchTakesTheStoresTheThreadOpened) {
    TempDir dir{"launch-stores"};
    save_previous_run(dir.path());
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "through the thread" : "on the calling thread");
        std::optional<OpenedStores> opened;
        if (threaded) {
            LaunchStores stores(dir.path());
            opened.emplace(stores.take());
        } else {
            opened.emplace(open_launch_stores(dir.path()));
        }
        ASSERT_TRUE(opened->state_dir.ok());
        EXPECT_EQ(*opened->state_dir, dir.path());
        EXPECT_FALSE(opened->session.restore_message);
        ASSERT_TRUE(opened->session.session);
        EXPECT_EQ(opened->session.session->workspaces.size(), 1u);
        EXPECT_EQ(opened->session.session->workspaces[0].name, "App");
        EXPECT_TRUE(opened->session.store.has_writer());
        EXPECT_TRUE(opened->terminal_archive.ok()) << opened->terminal_archive.error().to_string();
        EXPECT_TRUE(opened->agent_stores);
    }
}

// config.json is read with the stores, off the main thread: a first launch's defaults are
// written there, a later launch reads what is on disk.
TEST(LaunchStores, TheSettingsAreReadBesideTheStores) {
    TempDir dir{"launch-stores"};
    const auto config = dir.path() / "config.json";
    {
        LaunchStores stores(dir.path());
        OpenedStores opened = stores.take();
        ASSERT_TRUE(opened.settings.ok()) << opened.settings.error().to_string();
        EXPECT_TRUE(std::filesystem::exists(config)) << "the defaults were not written";
        EXPECT_FALSE(opened.settings->onboarding_complete);
    }
    auto changed = settings::Config::make_default();
    changed.onboarding_complete = true;
    ASSERT_TRUE(settings::write_settings_file(config, changed).ok());
    LaunchStores stores(dir.path());
    OpenedStores opened = stores.take();
    ASSERT_TRUE(opened.settings.ok()) << opened.settings.error().to_string();
    EXPECT_TRUE(opened.settings->onboarding_complete);
}

// Without a state folder the launch takes the failures the stores report, as it did opening them
// itself: no session to restore, and why.
TEST(LaunchStores, WithoutAStateFolderTheFailuresComeThrough) {
    LaunchStores stores(Error("Home directory is unavailable"));
    OpenedStores opened = stores.take();
    EXPECT_EQ(opened.session.restore_message,
              "Cannot restore session: Home directory is unavailable");
    EXPECT_FALSE(opened.session.store.has_writer());
    EXPECT_FALSE(opened.terminal_archive.ok());
    EXPECT_FALSE(opened.settings.ok());
}

// The writer's reports wait for the application's receiver and then reach it in order; later
// ones go straight to it.
TEST(LaunchStores, ReportsBeforeTheReceiverWaitForIt) {
    LateReports reports;
    std::vector<std::string> seen;
    reports.report("first");
    reports.report("second");
    EXPECT_TRUE(seen.empty());
    reports.attach([&](const std::string& e) { seen.push_back(e); });
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    reports.report("third");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
}  // namespace zephrin::startup
