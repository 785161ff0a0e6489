/*
 * Drives quit_app against a temporary state directory with a session store and settings installed,
 * then reads the files back to see what reached the disk. The fixture swaps the registry's thread
 * starter so that a cleanup body has already ended when the starter returns; what is left to a
 * test is the dispatcher, run by run_until_parked, and the clock, moved by advance_clock. Tests
 * that need another condition change the registry before they call quit_app. The tests in the
 * Cleanup suite use a bare registry, and the simulator test polls because its worker has a thread
 * of its own.
 */
#include "startup/quit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "agent/agent_stores.h"
#include "agent/records/chat_state.h"
#include "agent/saved/conversation_store.h"
#include "app_state/store.h"
#include "app_state/test_support/sample_session.h"
#include "base/database_file.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "common/file_watcher.h"
#include "gui/test/test_app_context.h"
#include "settings/settings_global.h"
#include "simulator/session.h"
#include "startup/settings_at_launch.h"
#include "watch/watcher.h"

namespace zephrin::startup {
namespace {

using namespace std::chrono_literals;
using zephrin::testing::read_file;
using zephrin::testing::TempDir;

// Reads the row from the database file itself, so a snapshot that the store only holds in memory
// does not count. A failed step and a missing row both give an empty string, in which the search
// for a saved name then fails.
std::string stored_session(const std::filesystem::path& db_path) {
    auto db = open_database_file(db_path);
    EXPECT_TRUE(db.ok());
    auto st = db->prepare("SELECT state FROM session WHERE id = 1");
    EXPECT_TRUE(st.ok());
    auto row = st->step();
    if (!row.ok() || !*row)
        return "";
    return st->column_text(0);
}

// Cleanup threads that have finished by the time they are "started", so that the test's
// dispatcher sees every completion without waiting on a real thread.
common::ThreadStarter joined_thread_starter() {
    return [](std::function<void()> body) -> Result<void> {
        // The caller is blocked in join while the body runs, so a body that waited for the main
        // thread would hang here.
        std::thread(std::move(body)).join();
        return ok();
    };
}

// Refuses without running the body, so whoever asked for the thread still has the work to do.
common::ThreadStarter failing_thread_starter() {
    return [](std::function<void()>) -> Result<void> {
        return Error("Resource temporarily unavailable");
    };
}

// Members are destroyed in reverse order, so the store goes before the directory that holds its
// database.
struct QuitFixture : ::testing::Test {
    gui::TestAppContext cx;
    TempDir dir{"quit"};
    std::optional<app_state::Store> store;
    int saves{0};

    void SetUp() override {
        auto launched = app_state::open_store_at_launch(
            std::make_shared<agent::AgentStores>(), Result<std::filesystem::path>(dir.path()), [] {
                return app_state::IdleCheckpoint{{1, 0}, "run-1", 1};
            });
        // A fatal failure in SetUp keeps the test body from running, so no test reaches the store
        // while the optional is still empty.
        ASSERT_FALSE(launched.restore_message) << *launched.restore_message;
        store.emplace(std::move(launched.store));
        settings::install_settings(cx.app(), load_settings_at_launch(dir.path()));
        // Has to be in place before quit_app is called, since the quit starts its cleanup threads
        // through this registry.
        cx.app().default_global<common::CleanupRegistry>().start_thread = joined_thread_starter();
    }

    // The workspace name is the marker that the tests search for in the stored row.
    void save(std::string name) {
        auto s = app_state::testing::minimal_session();
        s.workspaces[0].name = std::move(name);
        store->save_snapshot(std::make_shared<const app_state::SessionState>(std::move(s)));
    }

    // The modal, pane and agent store members stay empty, so the quit must cope with unset
    // functions and a null pointer. The steps capture the fixture and point into its optional, so
    // they must not outlive it.
    QuitSteps steps() {
        QuitSteps s;
        s.save_session = [this] {
            ++saves;
            save("Saved at quit");
        };
        s.session_store = &*store;
        return s;
    }
};

TEST_F(QuitFixture, TheLastSaveAndSettingsChangeAreOnDiskWhenTheShutdownFinishes) {
    // Changed right before the quit, with no flush in between: the shutdown itself has to see this
    // write through.
    settings::update_settings(cx.app(), [](settings::Config& c) { c.font_size = 21; });
    auto done = quit_app(cx.app(), steps());
    cx.run_until_parked();
    ASSERT_TRUE(done.is_finished());
    EXPECT_NE(stored_session(dir.path() / "workspaces.sqlite3").find("Saved at quit"),
              std::string::npos);
    EXPECT_NE(read_file(dir.path() / "config.json").find("\"font_size\": 21"), std::string::npos);
}

TEST_F(QuitFixture, ASecondQuitSavesNothingAndSharesTheFuture) {
    auto first = quit_app(cx.app(), steps());
    // Asked for before the dispatcher has run again. The counter in save_session shows that the
    // steps ran for the first call only.
    auto second = quit_app(cx.app(), steps());
    cx.run_until_parked();
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(first.is_finished());
    EXPECT_TRUE(second.is_finished());
    EXPECT_TRUE(shutdown_started(cx.app()));
}

TEST_F(QuitFixture, WithoutACleanupThreadTheWritersAreFlushedHere) {
    // Replaces the fixture's starter. Every start now fails, so both texts can reach the disk only
    // if the quit falls back to flushing the writers without a cleanup thread.
    cx.app().default_global<common::CleanupRegistry>().start_thread = failing_thread_starter();
    settings::update_settings(cx.app(), [](settings::Config& c) { c.font_size = 18; });
    auto done = quit_app(cx.app(), steps());
    cx.run_until_parked();
    ASSERT_TRUE(done.is_finished());
    EXPECT_NE(stored_session(dir.path() / "workspaces.sqlite3").find("Saved at quit"),
              std::string::npos);
    EXPECT_NE(read_file(dir.path() / "config.json").find("\"font_size\": 18"), std::string::npos);
}

TEST_F(QuitFixture, AHangingProcessCleanupIsCutOffTwoSecondsAfterTheQuitBegan) {
    // Never completed, so the time limit alone can end the wait for it.
    auto hanging = common::Completion::make();
    cx.app().default_global<common::CleanupRegistry>().add_process_cleanup(hanging);
    ::testing::internal::CaptureStderr();
    auto done = quit_app(cx.app(), steps());
    cx.run_until_parked();
    EXPECT_FALSE(done.is_finished());
    // The clock stands at 1999 ms here and at 2000 ms after the next step, which pins the limit to
    // the millisecond, counted from the quit's start.
    cx.advance_clock(1999ms);
    EXPECT_FALSE(done.is_finished());
    cx.advance_clock(1ms);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done.is_finished());
    EXPECT_EQ(err, "Process/watcher cleanup exceeded two seconds; finishing shutdown\n");
    // The writers were not held up by it.
    EXPECT_NE(stored_session(dir.path() / "workspaces.sqlite3").find("Saved at quit"),
              std::string::npos);
}

TEST_F(QuitFixture, TheFileWatcherIsStoppedOnACleanupThread) {
    auto watcher = common::file_watcher(cx.app());
    ASSERT_TRUE(watcher.ok()) << watcher.error().to_string();
    std::weak_ptr<watch::Watcher> weak = *watcher;
    // Overwriting the result drops the test's own strong reference. Without this the weak pointer
    // could not expire, whatever the quit released.
    watcher = Error("released by the test");
    auto done = quit_app(cx.app(), steps());
    cx.run_until_parked();
    EXPECT_TRUE(done.is_finished());
    EXPECT_TRUE(weak.expired());
}

TEST_F(QuitFixture, WritersAreWaitedForWithoutALimit) {
    auto writer = common::Completion::make();
    // Put among the writers rather than the process cleanups, so the two-second limit must not
    // apply to it.
    cx.app().default_global<common::CleanupRegistry>().writer_cleanups.push_back(writer);
    auto done = quit_app(cx.app(), steps());
    // Thirty times the process limit; the future may finish only once the writer completes.
    cx.advance_clock(60s);
    EXPECT_FALSE(done.is_finished());
    writer->complete();
    cx.run_until_parked();
    EXPECT_TRUE(done.is_finished());
}

// A long session leaves the conversation store's log grown; the quit folds it back into the
// database and cuts its file to nothing before the shutdown finishes.
TEST_F(QuitFixture, TheConversationLogIsFoldedBackBeforeTheShutdownFinishes) {
    // Set before the stores are created, so that their database and its log land in the test's
    // directory.
    zephrin::testing::ScopedEnv state("ZEPHRIN_STATE_DIR", dir.path().string());
    auto stores = std::make_shared<agent::AgentStores>();
    auto chat = agent::ChatState::create("/project");
    chat.session = "sess";
    std::vector<agent::JournalItem> items;
    agent::Identity live;
    // The list grows by one 32 KiB text per turn and is saved each time, so the last save covers 8
    // x 32 = 256 KiB of text.
    for (int i = 0; i < 8; ++i) {
        items.push_back(
            agent::journal_item::Text{"t" + std::to_string(i), std::string(32 * 1024, 'a')});
        agent::TranscriptSource source;
        source.items = &items;
        source.live = &live;
        ASSERT_TRUE(agent::save_transcript(*stores, chat, source).ok());
    }
    // The saves must have settled before the log is measured and the quit begins.
    agent::wait_conversations_settled(*stores);
    const auto log = dir.path() / "conversations.sqlite3-wal";
    // Without a log that has grown, the zero size at the end would prove nothing.
    ASSERT_GT(std::filesystem::file_size(log), 0u);
    QuitSteps with_stores = steps();
    with_stores.agent_stores = stores;
    auto done = quit_app(cx.app(), with_stores);
    cx.run_until_parked();
    ASSERT_TRUE(done.is_finished());
    // This overload of file_size throws when the file does not exist, so the log has to be still
    // there and empty, not deleted.
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

TEST(Cleanup, FinishedProcessCleanupsArePrunedOnTheNextAddition) {
    common::CleanupRegistry registry;
    auto a = common::Completion::make();
    auto b = common::Completion::make();
    registry.add_process_cleanup(a);
    registry.add_process_cleanup(b);
    // Completing alone is not what is tested: the registry held a and b, and adding c drops a and
    // keeps b ahead of c.
    a->complete();
    auto c = common::Completion::make();
    registry.add_process_cleanup(c);
    EXPECT_EQ(registry.process_cleanups, (std::vector<std::shared_ptr<common::Completion>>{b, c}));
}

TEST(Cleanup, AReleaseThatThrowsStillCompletes) {
    common::CleanupRegistry registry;
    registry.start_thread = joined_thread_starter();
    // An exception that leaves a std::thread body ends the process through std::terminate, so
    // start_cleanup has to catch it and still complete; otherwise a quit would wait for this
    // cleanup in vain.
    auto done = common::start_cleanup(registry, [] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(done->is_done());
}

// A simulator left running by its pane is shut down on its worker at quit, and the worker is
// waited for like a process; the registry is empty afterwards.
TEST_F(QuitFixture, ASimulatorIsShutDownAndItsWorkerWaitedFor) {
    // Filled on the worker's thread and read by the test, hence the mutex around each access.
    std::vector<std::string> commands;
    std::mutex lock;
    // Installed before attach, so that the session gets this backend and no real simulator is
    // touched.
    cx.app().default_global<simulator::SimulatorRegistry>().factory = [&](const std::string& udid) {
        simulator::SimulatorBackend backend;
        backend.udid = udid;
        backend.open = [&](const std::string&, uint32_t) -> Result<simulator::OpenedSimulator> {
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back("open");
            // The failed open drives the session to Failed, the state that the test waits for; the
            // shutdown at quit is expected all the same.
            return Error("Install Xcode to use the iOS Simulator");
        };
        backend.shutdown = [&](const std::string&) -> Result<void> {
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back("shutdown");
            return ok();
        };
        return simulator::SimulatorWorker::spawn(std::move(backend));
    };
    auto session = simulator::SimulatorSession::attach(
        simulator::SimulatorDevice{"U", "iPhone 16", "iOS 18.0", std::nullopt, false}, cx.app());
    // The device is opened, and shut down at quit, on the simulator worker's own thread.
    const auto park = [&] { cx.run_until_parked(); };
    // Quitting earlier could overtake the open, and the order of commands checked below would no
    // longer be certain.
    ASSERT_TRUE(zephrin::testing::wait_until(
        [&] { return cx.read(session).status() == simulator::SimulatorStatus::Failed; }, park));
    auto done = quit_app(cx.app(), steps());
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return done.is_finished(); }, park));
    EXPECT_TRUE(cx.app().default_global<simulator::SimulatorRegistry>().sessions.empty());
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(commands, (std::vector<std::string>{"open", "shutdown"}));
}

}  // namespace
}  // namespace zephrin::startup
