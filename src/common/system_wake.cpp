#include "common/system_wake.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace zephrin::common {

namespace {

// A plain pointer with no destructor: a wake that comes while the process ends finds nothing
// to touch.
std::mutex g_mutex;
gui::App* g_app = nullptr;
// A wake already on its way to the main thread: wakes that come before it lands add nothing, so
// chats check their turns once however many wakes the system reported meanwhile.
std::atomic<bool> g_pending{false};

// A global of the relay's App: the App's end ends the relay, so a wake that comes once the main
// loop is over finds no App to post to.
class RelayOwner {
public:
    explicit RelayOwner(gui::App* app) : app_(app) {}
    RelayOwner(RelayOwner&& other) noexcept : app_(std::exchange(other.app_, nullptr)) {}
    RelayOwner& operator=(RelayOwner&& other) noexcept {
        if (this != &other) {
            release();
            app_ = std::exchange(other.app_, nullptr);
        }
        return *this;
    }
    ~RelayOwner() { release(); }

private:
    void release() {
        if (!app_)
            return;
        std::lock_guard lock(g_mutex);
        if (g_app == app_) {
            g_app = nullptr;
            g_pending = false;
        }
        app_ = nullptr;
    }

    gui::App* app_;
};

}  // namespace

void start_system_wake_relay(gui::App& app) {
    app.set_global(SystemWake{});
    // The owner first: one it replaces lets go of the relay before it is taken again.
    app.set_global(RelayOwner(&app));
    std::lock_guard lock(g_mutex);
    g_app = &app;
}

void stop_system_wake_relay() {
    std::lock_guard lock(g_mutex);
    g_app = nullptr;
    g_pending = false;
}

bool signal_system_wake() {
    std::lock_guard lock(g_mutex);
    if (!g_app)
        return false;
    if (g_pending.exchange(true))
        return true;
    g_app->dispatcher().post([] {
        gui::App* app = nullptr;
        {
            std::lock_guard inner(g_mutex);
            app = g_app;
            g_pending = false;
        }
        if (app)
            app->update_global<SystemWake>([](SystemWake& wake, gui::App&) { ++wake.wakes; });
    });
    return true;
}

}  // namespace zephrin::common
