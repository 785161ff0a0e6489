#include "simulator/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/testing/wait.h"
#include "gui/app/app.h"
#include "gui/test/test_app_context.h"
#include "simulator/test_support/fake_simulator.h"

namespace zephrin::simulator {
namespace {

using namespace std::chrono_literals;

// Sessions over the fake bridge, with a worker whose opens can be held back, on the fake clock.
struct SessionTest : ::testing::Test {
    gui::TestAppContext cx;
    std::mutex lock;
    std::condition_variable released;
    bool hold_open = false;
    std::vector<std::string> worker_calls;
    std::optional<std::string> open_failure;

    void SetUp() override {
        zephrin_sim_fake_install(true);
        zephrin_sim_fake_add_device("U", 8, 4, true);
        cx.app().default_global<SimulatorRegistry>().factory = [this](const std::string& udid) {
            SimulatorBackend backend;
            backend.udid = udid;
            backend.open = [this](const std::string& id,
                                  uint32_t orientation) -> Result<OpenedSimulator> {
                std::unique_lock<std::mutex> guard(lock);
                worker_calls.push_back("open " + id);
                released.wait(guard, [this] { return !hold_open; });
                if (open_failure)
                    return Error(*open_failure);
                guard.unlock();
                auto opened = open_native_simulator("/dev", id);
                if (opened)
                    (void)zephrin_sim_orient(opened->native->handle(), orientation);
                return opened;
            };
            backend.shutdown = [this](const std::string& id) -> Result<void> {
                std::lock_guard<std::mutex> guard(lock);
                worker_calls.push_back("shutdown " + id);
                return ok();
            };
            return SimulatorWorker::spawn(std::move(backend));
        };
    }
    void TearDown() override {
        release();
        // The workers' backends call into this fixture, so they must end before it does.
        auto cleanup = SimulatorSession::shutdown_all(cx.app());
        for (size_t ended = 0; ended < cleanup.workers;)
            ASSERT_TRUE(eventually([&] {
                if (!cleanup.done->try_recv())
                    return false;
                ++ended;
                return true;
            }));
        cx.run_until_parked();
        eventually([] { return zephrin_sim_fake_open_sessions() == 0; });
        zephrin_sim_fake_reset();
        zephrin_sim_fake_install(false);
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        hold_open = false;
        released.notify_all();
    }
    // Runs the main thread's work until `done`, while the worker thread answers.
    template <typename F>
    bool eventually(F done) {
        return zephrin::testing::wait_until(done, [&] { cx.run_until_parked(); });
    }
    SimulatorStatus status(const gui::Entity<SimulatorSession>& s) { return cx.read(s).status(); }
    bool reaches(const gui::Entity<SimulatorSession>& s, SimulatorStatus want) {
        return eventually([&] { return status(s) == want; });
    }
    void tick(gui::Duration by) {
        cx.advance_clock(by);
        cx.run_until_parked();
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(lock);
        return worker_calls;
    }
};

const SimulatorDevice kDevice{"U", "iPhone 16", "iOS 18.0", std::nullopt, false};

// The device boots and opens on the worker, waits for its display and runs with the first frame.
TEST_F(SessionTest, StartsWaitsForTheDisplayAndRuns) {
    auto session = SimulatorSession::attach(kDevice, cx.app());
    EXPECT_EQ(status(session), SimulatorStatus::Starting);
    ASSERT_TRUE(reaches(session, SimulatorStatus::WaitingForDisplay));
    ASSERT_NE(cx.read(session).native(), nullptr);
    zephrin_sim_fake_emit_frames();
    ASSERT_TRUE(reaches(session, SimulatorStatus::Running));
    // A second pane joins the same session and worker.
    auto again = SimulatorSession::attach(kDevice, cx.app());
    EXPECT_EQ(again.id(), session.id());
    EXPECT_EQ(cx.read(session).users(), 2u);
    EXPECT_EQ(calls(), std::vector<std::string>{"open U"});
}

// No answer within 60 s: the start fails with its text, and what opens late is closed.
TEST_F(SessionTest, StartLimit) {
    hold_open = true;
    auto session = SimulatorSession::attach(kDevice, cx.app());
    ASSERT_TRUE(eventually([&] { return calls().size() == 1; }));
    tick(59s);
    EXPECT_EQ(status(session), SimulatorStatus::Starting);
    tick(1s);
    EXPECT_EQ(status(session), SimulatorStatus::Failed);
    EXPECT_EQ(cx.read(session).failure(), kStartupTimedOut);
    release();
    EXPECT_TRUE(eventually([] { return zephrin_sim_fake_open_sessions() == 0; }));
    EXPECT_EQ(status(session), SimulatorStatus::Failed);
}

TEST_F(SessionTest, AnOpenFailureIsShownAsItCame) {
    open_failure = "Install Xcode to use the iOS Simulator";
    auto session = SimulatorSession::attach(kDevice, cx.app());
    ASSERT_TRUE(reaches(session, SimulatorStatus::Failed));
    EXPECT_EQ(cx.read(session).failure(), "Install Xcode to use the iOS Simulator");
}

// A display without a frame fails after 30 whole seconds; a device stopped outside the
// application is seen within a second.
TEST_F(SessionTest, DisplayWatch) {
    auto session = SimulatorSession::attach(kDevice, cx.app());
    ASSERT_TRUE(reaches(session, SimulatorStatus::WaitingForDisplay));
    for (int i = 0; i < 29; ++i)
        tick(1s);
    EXPECT_EQ(status(session), SimulatorStatus::WaitingForDisplay);
    tick(1s);
    EXPECT_EQ(status(session), SimulatorStatus::Failed);
    EXPECT_EQ(cx.read(session).failure(), kNoFrame);
    EXPECT_EQ(cx.read(session).native(), nullptr);
    // Try Again; this time frames come, then the device stops.
    cx.update(session, [](SimulatorSession& s, gui::Context<SimulatorSession>& c) { s.start(c); });
    ASSERT_TRUE(reaches(session, SimulatorStatus::WaitingForDisplay));
    zephrin_sim_fake_emit_frames();
    ASSERT_TRUE(reaches(session, SimulatorStatus::Running));
    for (int i = 0; i < 40; ++i)
        tick(1s);
    EXPECT_EQ(status(session), SimulatorStatus::Running) << "no time limit after the first frame";
    zephrin_sim_fake_set_booted("U", false);
    tick(1s);
    EXPECT_EQ(status(session), SimulatorStatus::ShutDown);
    EXPECT_EQ(cx.read(session).native(), nullptr);
}

// The last pane closing shuts the device down 10 s later; a pane opened in between keeps it.
TEST_F(SessionTest, DelayedShutdown) {
    auto session = SimulatorSession::attach(kDevice, cx.app());
    (void)SimulatorSession::attach(kDevice, cx.app());
    ASSERT_TRUE(reaches(session, SimulatorStatus::WaitingForDisplay));
    zephrin_sim_fake_emit_frames();
    ASSERT_TRUE(reaches(session, SimulatorStatus::Running));
    auto detach = [&] {
        cx.update(session,
                  [](SimulatorSession& s, gui::Context<SimulatorSession>& c) { s.detach(c); });
    };
    detach();
    tick(20s);
    EXPECT_EQ(status(session), SimulatorStatus::Running) << "one pane still shows it";
    detach();
    tick(9s);
    EXPECT_EQ(status(session), SimulatorStatus::Running);
    (void)SimulatorSession::attach(kDevice, cx.app());
    tick(5s);
    EXPECT_EQ(status(session), SimulatorStatus::Running) << "reopened in time";
    detach();
    tick(10s);
    cx.run_until_parked();
    EXPECT_EQ(status(session), SimulatorStatus::ShutDown);
    ASSERT_TRUE(eventually([&] { return calls().size() == 2; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"open U", "shutdown U"}));
    // With no pane left the session leaves the registry once the worker answered.
    EXPECT_TRUE(
        eventually([&] { return cx.app().default_global<SimulatorRegistry>().sessions.empty(); }));
}

// Quitting with a device open shuts it down on its worker and waits for the worker to finish.
TEST_F(SessionTest, QuitShutsTheDeviceDownAndWaitsForTheWorker) {
    bool exited = false;
    cx.app().set_exit_hook([&] { exited = true; });
    auto session = SimulatorSession::attach(kDevice, cx.app());
    ASSERT_TRUE(reaches(session, SimulatorStatus::WaitingForDisplay));
    cx.app().quit();
    EXPECT_TRUE(eventually([&] { return exited; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"open U", "shutdown U"}));
    EXPECT_TRUE(cx.app().default_global<SimulatorRegistry>().sessions.empty());
}

// A worker stuck in a boot does not hold the quit longer than 2 s.
TEST_F(SessionTest, QuitWaitsTwoSecondsAtMost) {
    bool exited = false;
    cx.app().set_exit_hook([&] { exited = true; });
    hold_open = true;
    auto session = SimulatorSession::attach(kDevice, cx.app());
    ASSERT_TRUE(eventually([&] { return calls().size() == 1; }));
    cx.app().quit();
    cx.run_until_parked();
    cx.advance_clock(kQuitWait - 1ms);
    EXPECT_FALSE(exited);
    cx.advance_clock(1ms);
    cx.run_until_parked();
    EXPECT_TRUE(exited);
    release();
    EXPECT_TRUE(eventually([&] { return calls().size() == 2; })) << "the shutdown still runs";
}

}  // namespace
}  // namespace zephrin::simulator
