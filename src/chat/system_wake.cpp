#include "chat/system_wake.h"

#include <mutex>
#include <optional>

#include "gui/executor/channel.h"

namespace zephrin::chat {

namespace {

struct Unit {};

std::mutex g_mutex;
std::optional<gui::Sender<Unit>> g_signal;

gui::Task<void> relay_wakes(gui::App& app, gui::Receiver<Unit> wakes) {
    while (co_await wakes.recv()) {
        app.update_global<SystemWake>([](SystemWake& wake, gui::App&) { ++wake.wakes; });
    }
}

}  // namespace

void signal_system_wake() {
    std::lock_guard lock(g_mutex);
    if (g_signal)
        g_signal->try_send(Unit{});
}

WakeSignal start_system_wake_relay(gui::App& app) {
    app.set_global(SystemWake{});
    auto [sender, receiver] = gui::unbounded_channel<Unit>();
    {
        std::lock_guard lock(g_mutex);
        g_signal.emplace(std::move(sender));
    }
    app.foreground_executor()
        .spawn_fn([&app](gui::Receiver<Unit>& rx) { return relay_wakes(app, std::move(rx)); },
                  std::move(receiver))
        .detach();
    return &signal_system_wake;
}

}  // namespace zephrin::chat
