#pragma once

// A simulator session's blocking work on a thread of its own ("zephrin-simulator"): booting and
// opening the device, and shutting it down. Commands come in over a queue and each is answered
// over a one-shot channel a main-thread task awaits. An open display is a `NativeSimulator`
// whose frames land in a `SimulatorFrameSlot`; dropping it closes the display on a short thread
// ("zephrin-simulator-close"), because the bridge's close waits for its capture queue.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "base/result.h"
#include "gui/executor/channel.h"
#include "simulator/simulator_bridge.h"

namespace zephrin::simulator {

struct Wake {};
using FramePtr = std::shared_ptr<ZephrinSimFrame>;

// The newest display frame and the wake that tells the main thread about it: a wake is sent only
// when the pending flag turns from clear to set, so at most one is outstanding.
class SimulatorFrameSlot {
public:
    explicit SimulatorFrameSlot(gui::Sender<Wake> wake) : wake_(std::move(wake)) {}
    // The bridge's frame callback, on its capture queue: takes over the frame's reference.
    void on_frame(ZephrinSimFrame* frame);
    // The view's frame read: clears the pending flag, then shares the newest frame.
    FramePtr latest();

private:
    std::mutex lock_;
    FramePtr frame_;
    std::atomic<bool> pending_{false};
    gui::Sender<Wake> wake_;
};

// One open display and input connection; closing happens when it is dropped.
class NativeSimulator {
public:
    NativeSimulator(void* handle, std::shared_ptr<SimulatorFrameSlot> slot)
        : handle_(handle), slot_(std::move(slot)) {}
    ~NativeSimulator();
    NativeSimulator(const NativeSimulator&) = delete;
    NativeSimulator& operator=(const NativeSimulator&) = delete;

    void* handle() const { return handle_; }
    SimulatorFrameSlot& slot() const { return *slot_; }

private:
    void* handle_;
    std::shared_ptr<SimulatorFrameSlot> slot_;
};

struct OpenedSimulator {
    std::unique_ptr<NativeSimulator> native;
    gui::Receiver<Wake> wakes;
};

// Opens a booted device's display with the frame slot as the bridge's callback context.
Result<OpenedSimulator> open_native_simulator(const std::string& developer_dir,
                                              const std::string& udid);
// Closes the handle on its own thread, keeping the slot alive until the close returned.
void close_native_simulator(void* handle, std::shared_ptr<SimulatorFrameSlot> slot);

// What the worker needs of the tools, so tests can stand in for them.
struct DeviceTools {
    std::function<Result<std::string>()> developer_dir;
    std::function<std::string()> xcode_label;
    std::function<Result<void>(const std::string& dir, const std::string& udid)> boot;
    std::function<Result<void>(const std::string& dir, const std::string& udid)> shutdown;
};
// The developer tools of this machine (which, on Linux, are missing).
DeviceTools system_device_tools();

Result<OpenedSimulator> open_simulator_device(const DeviceTools& tools, const std::string& udid,
                                              uint32_t orientation);
Result<void> shutdown_simulator_device(const DeviceTools& tools, const std::string& udid);

struct OpenCommand {
    uint32_t orientation{0};
    gui::Sender<Result<OpenedSimulator>> reply;
};
struct ShutdownCommand {
    gui::Sender<Result<void>> reply;
};
using WorkerCommand = std::variant<OpenCommand, ShutdownCommand>;

// The device work of one session, bound to its UDID.
struct SimulatorBackend {
    std::string udid;
    std::function<Result<OpenedSimulator>(const std::string& udid, uint32_t orientation)> open;
    std::function<Result<void>(const std::string& udid)> shutdown;
};

class SimulatorWorker {
public:
    // Starts the thread; the system's error text when it cannot be created.
    static Result<std::unique_ptr<SimulatorWorker>> spawn(SimulatorBackend backend);
    // Dropping the worker closes its queue; the thread carries out what is queued and ends.
    ~SimulatorWorker();

    // False once the thread has ended.
    bool send(WorkerCommand command);
    // Closes the queue and waits for the thread (quit's cleanup only).
    void join();

private:
    struct Queue {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<WorkerCommand> commands;
        bool closed{false};
        bool ended{false};
    };
    explicit SimulatorWorker(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    static void run(std::shared_ptr<Queue> queue, SimulatorBackend backend);
    void close_queue();

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

}  // namespace zephrin::simulator
