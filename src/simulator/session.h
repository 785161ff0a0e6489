#pragma once

// One live simulator device shared by every pane that shows it. The session owns the device's
// worker, the open display while the device runs, the status with its failure text, and the
// main-thread tasks that wait for the start (60 s at most), forward frame wakes, watch the display
// (a frame within 30 s, the device still booted once a second) and shut the device down 10 s
// after its last pane closed. At most one session per UDID lives in the `SimulatorRegistry`.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/app/app.h"
#include "gui/executor/channel.h"
#include "gui/executor/task.h"
#include "simulator/device.h"
#include "simulator/worker.h"

namespace zephrin::simulator {

enum class SimulatorStatus : uint8_t { Starting, WaitingForDisplay, Running, ShutDown, Failed };

inline constexpr std::string_view kStartupEnded = "Simulator startup ended unexpectedly";
inline constexpr std::string_view kStartupTimedOut =
    "Simulator startup timed out. Shut down the device and try again.";
inline constexpr std::string_view kNoFrame = "Simulator display did not send a frame. Try again.";
inline constexpr std::string_view kWorkerEnded = "Simulator worker ended unexpectedly";

// Makes the worker of a device (the real one binds the bridge and the tools; tests bind fakes).
using WorkerFactory =
    std::function<Result<std::unique_ptr<SimulatorWorker>>(const std::string& udid)>;
WorkerFactory system_worker_factory();

class SimulatorSession {
public:
    SimulatorSession(SimulatorDevice device, WorkerFactory factory)
        : device_(std::move(device)), factory_(std::move(factory)) {}

    // Joins the device's session, or creates, registers and starts one; one more user.
    static gui::Entity<SimulatorSession> attach(const SimulatorDevice& device, gui::App& app);
    // Every session out of the registry, its display closed and its device shut down unless it
    // already is; the workers' threads are ended on cleanup threads ("zephrin-cleanup"), each of
    // which reports on the returned channel when its worker has finished.
    struct Cleanup {
        size_t workers{0};
        std::optional<gui::Receiver<bool>> done;
    };
    static Cleanup shutdown_all(gui::App& app);
    // The same teardown for the shell's quit, which runs the returned waits on its own cleanup
    // threads: one per worker, each ending when that worker's thread has ended.
    static std::vector<std::function<void()>> quit_sessions(gui::App& app);

    void start(gui::Context<SimulatorSession>& cx);
    void shutdown(gui::Context<SimulatorSession>& cx);
    // A pane closed: one user less; the last arms the delayed shutdown.
    void detach(gui::Context<SimulatorSession>& cx);
    // The quarter turns the device accepted; sent again with every open.
    void set_orientation(uint32_t orientation, gui::Context<SimulatorSession>& cx);

    SimulatorStatus status() const { return status_; }
    const std::string& failure() const { return failure_; }
    const SimulatorDevice& device() const { return device_; }
    size_t users() const { return users_; }
    uint32_t orientation() const { return orientation_; }
    NativeSimulator* native() const { return native_.get(); }
    bool has_worker() const { return worker_ != nullptr; }

private:
    void fail(std::string text, gui::Context<SimulatorSession>& cx);
    void opened(OpenedSimulator opened, gui::Context<SimulatorSession>& cx);
    void watch(gui::TimePoint since, gui::Context<SimulatorSession>& cx, bool& keep_going);
    void worker_shut_down(Result<void> result, gui::Context<SimulatorSession>& cx);

    SimulatorDevice device_;
    WorkerFactory factory_;
    std::unique_ptr<SimulatorWorker> worker_;
    std::vector<gui::Task<void>> tasks_;
    std::optional<gui::Task<void>> close_timer_;
    std::unique_ptr<NativeSimulator> native_;
    SimulatorStatus status_{SimulatorStatus::Starting};
    std::string failure_;
    size_t users_{0};
    uint32_t orientation_{0};
};

// The sessions by UDID, and how their workers are made.
// At quit the sessions are shut down and the workers waited for, 2 s at most in all.
struct SimulatorRegistry {
    std::map<std::string, gui::Entity<SimulatorSession>> sessions;
    WorkerFactory factory;
    std::optional<gui::Subscription> quit;
};

inline constexpr gui::Duration kQuitWait = std::chrono::seconds(2);

}  // namespace zephrin::simulator
