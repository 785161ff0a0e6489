#include "startup/teardown_cut.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace zephrin::startup {
namespace {

// The cut's timer is a gate the test opens; the process's end is a flag.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::promise<void> ended_signal;
    std::future<void> ended = ended_signal.get_future();
    int saves = 0;
    int ends = 0;
    std::thread thread;
    ~Gate() {
        if (thread.joinable())
            thread.join();
    }
    TeardownCut cut() {
        return TeardownCut([f = opened] { f.wait(); },
                           [this] {
                               ++ends;
                               ended_signal.set_value();
                           });
    }
    // Runs the cut's body on a thread the test joins.
    common::ThreadStarter starter() {
        return [this](std::function<void()> body) -> Result<void> {
            thread = std::thread(std::move(body));
            return ok();
        };
    }
};

TEST(TeardownCut, AHangingTeardownIsCutAfterTheLastSave) {
    Gate gate;
    TeardownCut cut = gate.cut();
    cut.arm([&] { ++gate.saves; }, gate.starter());
    // A second arming (the framework's quit after the application's own) starts nothing more.
    cut.arm([&] { ++gate.saves; },
            [](std::function<void()>) -> Result<void> {
                ADD_FAILURE() << "armed twice";
                return ok();
            });
    EXPECT_TRUE(cut.armed());
    ::testing::internal::CaptureStderr();
    gate.open.set_value();
    gate.ended.wait();
    gate.thread.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Process/watcher cleanup exceeded two seconds; finishing shutdown\n");
    EXPECT_EQ(gate.saves, 1);
    EXPECT_EQ(gate.ends, 1);
}

TEST(TeardownCut, AFinishedTeardownIsNotCut) {
    Gate gate;
    TeardownCut cut = gate.cut();
    cut.arm([&] { ++gate.saves; }, gate.starter());
    cut.finished();
    gate.open.set_value();
    gate.thread.join();
    EXPECT_EQ(gate.saves, 0);
    EXPECT_EQ(gate.ends, 0);
    // Nor is one armed only after it finished.
    cut.arm([&] { ++gate.saves; }, gate.starter());
    EXPECT_FALSE(gate.thread.joinable());
}

TEST(TeardownCut, WithoutAThreadTheTeardownRunsUncut) {
    Gate gate;
    TeardownCut cut = gate.cut();
    cut.arm([&] { ++gate.saves; },
            [](std::function<void()>) -> Result<void> { return Error("no threads left"); });
    gate.open.set_value();
    cut.finished();
    EXPECT_EQ(gate.saves, 0);
    EXPECT_EQ(gate.ends, 0);
}

}  // namespace
}  // namespace zephrin::startup
