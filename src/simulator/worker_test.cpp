#include "simulator/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/testing/wait.h"
#include "simulator/test_support/fake_simulator.h"

namespace zephrin::simulator {
namespace {

using namespace std::chrono_literals;

// Waits, without a time limit of its own that a test would depend on, for work other threads
// finish (a close thread, the worker); gives up after a generous bound.
template <typename F>
bool eventually(F done) {
    return zephrin::testing::wait_until(done);
}

struct FakeBridge : ::testing::Test {
    void SetUp() override {
        zephrin_sim_fake_install(true);
        zephrin_sim_fake_add_device("U", 8, 4, true);
        zephrin_sim_fake_add_device("mute", 8, 4, false);
    }
    void TearDown() override {
        EXPECT_TRUE(eventually([] { return zephrin_sim_fake_open_sessions() == 0; }));
        zephrin_sim_fake_reset();
        zephrin_sim_fake_install(false);
    }
    static DeviceTools tools(bool found = true) {
        DeviceTools t;
        t.developer_dir = [found]() -> Result<std::string> {
            if (!found)
                return Error("Install Xcode to use the iOS Simulator");
            return std::string("/dev");
        };
        t.xcode_label = [] { return std::string("Xcode 16.0"); };
        t.boot = [](const std::string&, const std::string&) { return ok(); };
        t.shutdown = [](const std::string&, const std::string&) { return ok(); };
        return t;
    }
};

// Two frames before a read give one wake; the read gets the second, and the next frame wakes again.
TEST_F(FakeBridge, FrameSlotHasOneWakeOutstanding) {
    auto opened = open_native_simulator("/dev", "U");
    ASSERT_TRUE(opened) << opened.error().to_string();
    zephrin_sim_fake_emit_frames();
    zephrin_sim_fake_emit_frames();
    EXPECT_TRUE(opened->wakes.try_recv());
    EXPECT_FALSE(opened->wakes.try_recv());
    FramePtr frame = opened->native->slot().latest();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 8);
    // The test pattern moved one step between the two frames: this is the second.
    EXPECT_EQ(frame->pixels[7 * 4], 0);
    zephrin_sim_fake_emit_frames();
    EXPECT_TRUE(opened->wakes.try_recv());
}

// Dropping the display closes it on a thread of its own; no frame reaches the slot afterwards.
TEST_F(FakeBridge, ClosingHappensOffTheCallersThread) {
    auto opened = open_native_simulator("/dev", "U");
    ASSERT_TRUE(opened);
    EXPECT_EQ(zephrin_sim_fake_open_sessions(), 1);
    opened->native.reset();
    EXPECT_TRUE(eventually([] { return zephrin_sim_fake_open_sessions() == 0; }));
}

TEST_F(FakeBridge, OpenFailures) {
    EXPECT_EQ(open_native_simulator("/dev", "nobody").error().to_string(), "Simulator not found");
    EXPECT_EQ(open_native_simulator("/dev", std::string("U\0x", 3)).error().to_string(),
              "Invalid simulator identifier");
    EXPECT_EQ(open_native_simulator(std::string("/d\0", 3), "U").error().to_string(),
              "Invalid Xcode path");
    EXPECT_EQ(open_simulator_device(tools(false), "U", 0).error().to_string(),
              "Install Xcode to use the iOS Simulator");
    EXPECT_EQ(open_simulator_device(tools(), "nobody", 0).error().to_string(),
              "Simulator not found (Xcode 16.0)");
    EXPECT_EQ(open_simulator_device(tools(), "mute", 0).error().to_string(),
              "Simulator input is unavailable with Xcode 16.0");
    auto opened = open_simulator_device(tools(), "U", 1);
    ASSERT_TRUE(opened);
    char* calls = zephrin_sim_fake_calls();
    EXPECT_STREQ(calls, "orient 4\n") << "one quarter turn, told to the device";
    std::free(calls);
}

// Without the fake, the shipped bridge refuses as a machine without the developer tools does.
TEST(SimulatorDevice, ThisMachineHasNoSimulatorServices) {
    EXPECT_EQ(open_simulator_device(system_device_tools(), "U", 0).error().to_string(),
              "Install Xcode to use the iOS Simulator");
}

// The worker answers commands in order on its own thread, skips an open nobody waits for, and
// ends when its queue closes.
TEST_F(FakeBridge, WorkerRunsCommandsInOrder) {
    std::vector<std::string> done;
    std::mutex lock;
    SimulatorBackend backend;
    backend.udid = "U";
    backend.open = [&](const std::string& udid, uint32_t orientation) {
        std::lock_guard<std::mutex> guard(lock);
        done.push_back("open " + udid + " " + std::to_string(orientation));
        return open_simulator_device(tools(), udid, orientation);
    };
    backend.shutdown = [&](const std::string& udid) -> Result<void> {
        std::lock_guard<std::mutex> guard(lock);
        done.push_back("shutdown " + udid);
        return Error("device busy");
    };
    auto worker = SimulatorWorker::spawn(backend);
    ASSERT_TRUE(worker);
    // A requester that gave up before the worker got to its open.
    auto [gone_tx, gone_rx] = gui::bounded_channel<Result<OpenedSimulator>>(1);
    gone_rx.close();
    ASSERT_TRUE((*worker)->send(OpenCommand{0, std::move(gone_tx)}));
    auto [open_tx, open_rx] = gui::bounded_channel<Result<OpenedSimulator>>(1);
    ASSERT_TRUE((*worker)->send(OpenCommand{2, std::move(open_tx)}));
    auto [down_tx, down_rx] = gui::bounded_channel<Result<void>>(1);
    ASSERT_TRUE((*worker)->send(ShutdownCommand{std::move(down_tx)}));
    (*worker)->join();
    EXPECT_EQ(done, (std::vector<std::string>{"open U 2", "shutdown U"}));
    auto opened = open_rx.try_recv();
    ASSERT_TRUE(opened && *opened);
    auto down = down_rx.try_recv();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->error().to_string(), "device busy");
    auto [late_tx, late_rx] = gui::bounded_channel<Result<void>>(1);
    EXPECT_FALSE((*worker)->send(ShutdownCommand{std::move(late_tx)})) << "the thread has ended";
}

}  // namespace
}  // namespace zephrin::simulator
