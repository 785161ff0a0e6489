/*
 * Boots, opens and shuts down a simulator device on a thread of its own, and hands its frames to a
 * reader. `SimulatorWorker` shares a locked queue with its thread, which takes the commands in
 * order, calls the backend and answers on each command's reply channel. `open_simulator_device`
 * and `shutdown_simulator_device` carry out the steps with the given `DeviceTools`. Frames come
 * from the bridge into a `SimulatorFrameSlot`, which keeps only the newest one and wakes the
 * reader. The slot must live until the bridge has closed the handle, because the bridge holds a
 * plain pointer to it.
 */
#include "simulator/worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/panic.h"
#include "simulator/tools.h"

namespace zephrin::simulator {
namespace {

void frame_callback(void* context, ZephrinSimFrame* frame) {
    static_cast<SimulatorFrameSlot*>(context)->on_frame(frame);
}

// Tells which Xcode an error belongs to, as in "Invalid Xcode path (Xcode 15.4)".
std::string with_label(const DeviceTools& tools, const std::string& text) {
    return text + " (" + tools.xcode_label() + ")";
}

}  // namespace

void SimulatorFrameSlot::on_frame(ZephrinSimFrame* frame) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        frame_ = FramePtr(frame, zephrin_sim_frame_release);
    }
    // Only the frame that turns `pending_` from false to true sends a wake. If three frames arrive
    // before the reader runs, the first one wakes it, the other two only replace the stored frame,
    // and the reader gets the third.
    if (!pending_.exchange(true))
        (void)wake_.try_send(Wake{});
}

FramePtr SimulatorFrameSlot::latest() {
    // Cleared before the frame is read. The other way round, a frame arriving between the two
    // steps would find `pending_` still set, send no wake and stay unseen until the next one; this
    // order costs at most a spare wake.
    pending_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> guard(lock_);
    return frame_;
}

NativeSimulator::~NativeSimulator() {
    close_native_simulator(handle_, std::move(slot_));
}

// Closes on a detached thread so that whoever drops a `NativeSimulator` does not wait for the
// bridge. The thread owns the slot and lets it go only after `zephrin_sim_close` returns, since
// frames may still arrive until then.
void close_native_simulator(void* handle, std::shared_ptr<SimulatorFrameSlot> slot) {
    try {
        std::thread([handle, slot = std::move(slot)]() mutable {
            set_current_thread_name("zephrin-simulator-close");
            zephrin_sim_close(handle);
            slot.reset();
        }).detach();
    } catch (const std::system_error&) {
        panic("could not start simulator cleanup thread");
    }
}

Result<OpenedSimulator> open_native_simulator(const std::string& developer_dir,
                                              const std::string& udid) {
    // The bridge receives C strings, which end at the first NUL, so a longer string would silently
    // name another path or device.
    if (developer_dir.find('\0') != std::string::npos)
        return Error("Invalid Xcode path");
    if (udid.find('\0') != std::string::npos)
        return Error(std::string(kInvalidIdentifier));
    // Room for one wake is enough: it carries no data, and a full channel means that the reader is
    // due to run anyway.
    auto [wake_tx, wake_rx] = gui::bounded_channel<Wake>(1);
    auto slot = std::make_shared<SimulatorFrameSlot>(std::move(wake_tx));
    char* error = nullptr;
    void* handle =
        zephrin_sim_open(developer_dir.c_str(), udid.c_str(), frame_callback, slot.get(), &error);
    if (!handle) {
        // The text is copied before the bridge's buffer is freed; when `error` is null, the free
        // does nothing.
        std::string text = error ? error : "The simulator could not be opened";
        std::free(error);
        return Error(std::move(text));
    }
    return OpenedSimulator{std::make_unique<NativeSimulator>(handle, std::move(slot)),
                           std::move(wake_rx)};
}

DeviceTools system_device_tools() {
    DeviceTools tools;
    tools.developer_dir = []() -> Result<std::string> {
        auto found = find_xcode();
        if (!found)
            return found.error();
        return (*found)->developer_dir;
    };
    // Falls back to "Xcode" so that error texts can be built even when the discovery failed.
    tools.xcode_label = [] {
        auto found = find_xcode();
        return found ? (*found)->xcode_label : std::string("Xcode");
    };
    tools.boot = [](const std::string& dir, const std::string& udid) {
        return simctl_boot(system_tool_runner(), dir, udid);
    };
    tools.shutdown = [](const std::string& dir, const std::string& udid) {
        return simctl_shutdown(system_tool_runner(), dir, udid);
    };
    return tools;
}

// The order matters: the bridge is prepared from the developer directory before the device boots,
// and the display is opened only once the boot succeeded. A refused orientation does not fail the
// open.
Result<OpenedSimulator> open_simulator_device(const DeviceTools& tools, const std::string& udid,
                                              uint32_t orientation) {
    auto dir = tools.developer_dir();
    if (!dir)
        return dir.error();
    if (dir->find('\0') != std::string::npos)
        return Error(with_label(tools, "Invalid Xcode path"));
    if (!zephrin_sim_prepare(dir->c_str()))
        return Error(with_label(tools, "Simulator services are unavailable in this Xcode"));
    if (auto booted = tools.boot(*dir, udid); !booted)
        return booted.error();
    auto opened = open_native_simulator(*dir, udid);
    if (!opened)
        return Error(with_label(tools, opened.error().message()));
    // Returning here destroys `opened`, which closes the display again; the device itself stays
    // booted.
    if (!(zephrin_sim_capabilities(opened->native->handle()) & 1))
        return Error("Simulator input is unavailable with " + tools.xcode_label());
    (void)zephrin_sim_orient(opened->native->handle(), orientation);
    return opened;
}

Result<void> shutdown_simulator_device(const DeviceTools& tools, const std::string& udid) {
    auto dir = tools.developer_dir();
    if (!dir)
        return dir.error();
    return tools.shutdown(*dir, udid);
}

Result<std::unique_ptr<SimulatorWorker>> SimulatorWorker::spawn(SimulatorBackend backend) {
    // Owned by the worker and its thread together, because the thread may outlive a worker that is
    // destroyed without `join`.
    auto queue = std::make_shared<Queue>();
    std::unique_ptr<SimulatorWorker> worker(new SimulatorWorker(queue));
    try {
        worker->thread_ = std::thread(&SimulatorWorker::run, queue, std::move(backend));
    } catch (const std::system_error& e) {
        return Error(e.what());
    }
    return worker;
}

// Does not wait, as the thread may be deep in a boot. Detached, it still finishes the queued
// commands and then ends by itself.
SimulatorWorker::~SimulatorWorker() {
    close_queue();
    if (thread_.joinable())
        thread_.detach();
}

void SimulatorWorker::close_queue() {
    std::lock_guard<std::mutex> guard(queue_->lock);
    queue_->closed = true;
    queue_->ready.notify_all();
}

// Closing first is what lets the thread end; without it, `run` would wait for commands forever.
// Blocks until the commands already queued are done.
void SimulatorWorker::join() {
    close_queue();
    if (thread_.joinable())
        thread_.join();
}

bool SimulatorWorker::send(WorkerCommand command) {
    std::lock_guard<std::mutex> guard(queue_->lock);
    // Checked under the same lock that `run` holds when it sets `ended`, so an accepted command is
    // never left behind by a finished thread.
    if (queue_->closed || queue_->ended)
        return false;
    queue_->commands.push_back(std::move(command));
    queue_->ready.notify_all();
    return true;
}

void SimulatorWorker::run(std::shared_ptr<Queue> queue, SimulatorBackend backend) {
    set_current_thread_name("zephrin-simulator");
    for (;;) {
        std::optional<WorkerCommand> next;
        {
            std::unique_lock<std::mutex> guard(queue->lock);
            queue->ready.wait(guard, [&] { return queue->closed || !queue->commands.empty(); });
            // Empty after the wait means closed as well. A closed queue that still has commands is
            // drained first, so a shutdown sent just before closing still runs.
            if (queue->commands.empty()) {
                queue->ended = true;
                return;
            }
            // Moved out so that the lock is free during the backend call; otherwise `send` and
            // `close_queue` would block for a whole boot.
            next.emplace(std::move(queue->commands.front()));
            queue->commands.pop_front();
        }
        WorkerCommand& command = *next;
        if (auto* open = std::get_if<OpenCommand>(&command)) {
            // A requester that gave up (a second start, a shutdown, the time-out) gets nothing.
            if (open->reply.is_closed())
                continue;
            auto result = backend.open(backend.udid, open->orientation);
            // A result nobody waits for any more is dropped, which closes an opened display.
            (void)open->reply.try_send(std::move(result));
            continue;
        }
        auto& shutdown = std::get<ShutdownCommand>(command);
        // Unlike an open, a shutdown runs even if nobody waits for the reply, which is why a
        // failure is also printed.
        auto result = backend.shutdown(backend.udid);
        if (!result)
            std::fprintf(stderr, "Cannot shut down simulator: %s\n",
                         result.error().message().c_str());
        (void)shutdown.reply.try_send(std::move(result));
    }
}

}  // namespace zephrin::simulator
