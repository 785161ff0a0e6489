#include "chat/system_wake.h"

#include <atomic>
#include <mutex>

namespace zephrin::chat {

namespace {

// A plain pointer with no destructor: a wake that comes while the process ends finds nothing
// to touch.
std::mutex g_mutex;
gui::App* g_app = nullptr;
// A wake already on its way to the main thread: wakes that come before it lands add nothing, so
// chats check their turns once however many wakes the system reported meanwhile.
std::atomic<bool> g_pending{false};

}  // namespace

void start_system_wake_relay(gui::App& app) {
    app.set_global(SystemWake{});
    std::lock_guard lock(g_mutex);
    g_app = &app;
}

void stop_system_wake_relay() {
    std::lock_guard lock(g_mutex);
    g_app = nullptr;
    g_pending = false;
}

void signal_system_wake() {
    std::lock_guard lock(g_mutex);
    if (!g_app || g_pending.exchange(true))
        return;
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
}

}  // namespace zephrin::chat
