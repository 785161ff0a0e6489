#include "app/launch.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app_glue.h"
#include "base/log.h"
#include "diagnostics/previous_crash.h"

namespace zephrin::app {
namespace {

constexpr const char* kTarget = "zephrin::app";

void on_idle_clock(bool awake_and_unlocked) {
    log::debug(kTarget, "idle clock: {}", awake_and_unlocked ? "running" : "paused");
}

void on_system_wake() {
    log::debug(kTarget, "system woke");
}

// ---------------------------------------------------------------------------------------------
// WINDOW STEP. Opens the main window (1100 × 740 centred, minimum 800 × 480, title "Zephrin")
// once the UI framework can open windows. Until then the application runs headless: the start
// sequence, the instance, the diagnostics and the watchdog are all live, and the process waits
// for a quit (SIGTERM) or activations from later launches.
// ---------------------------------------------------------------------------------------------
void open_main_window() {}

// Brings the application and its windows to the front; the answer to an activation request.
void activate_application() {
    log::info(kTarget, "activation request: bringing the application to the front");
}

// Wakes the headless loop from the channels' threads.
struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    bool poked = false;
    void poke() {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        cv.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return poked; });
        poked = false;
    }
};

// The orderly quit as far as this run has it: the watchdog learns that the end is intended.
void quit(LaunchState& state) {
    log::info(kTarget, "quitting");
    diagnostics::notify_clean_shutdown(state.diagnostics);
}

}  // namespace

void finish_launching(LaunchState state) {
    zephrin_set_app_icon();
    zephrin_observe_idle_clock(on_idle_clock);
    std::thread([folder = state.diagnostics.session_folder] {
        diagnostics::check_previous_crash(folder);
    }).detach();
    zephrin_observe_system_wake(on_system_wake);

    open_main_window();

    auto waker = std::make_shared<Waker>();
    state.termination.set_on_ready([waker] { waker->poke(); });
    state.activations.set_on_ready([waker] { waker->poke(); });
    for (;;) {
        if (state.termination.try_recv())
            break;
        if (state.activations.try_recv())
            activate_application();
        waker->wait();
    }
    state.termination.set_on_ready(nullptr);
    state.activations.set_on_ready(nullptr);
    quit(state);
}

}  // namespace zephrin::app
