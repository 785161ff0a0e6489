/*
 * Holds the developer panel's state while the panel is wanted: follow() makes or drops it, a task
 * samples into it, and render() draws it. A set state_ is what marks the panel as open, so code
 * that runs later checks it again. install() must come before follow(), which uses window_
 * unchecked.
 */
#include "app/debug_panel_host.h"

#include <chrono>

#include "app/window_services.h"
#include "debug_panel/debug_panel.h"
#include "gui/element/element.h"
#include "gui/window/window.h"
#include "settings/settings.h"
#include "settings/settings_global.h"

namespace zephrin::app {

// These are defined here because the header only declares PanelState, and unique_ptr needs the
// complete type to delete it.
DebugPanelHost::DebugPanelHost() = default;
DebugPanelHost::~DebugPanelHost() = default;
DebugPanelHost::DebugPanelHost(DebugPanelHost&&) noexcept = default;
DebugPanelHost& DebugPanelHost::operator=(DebugPanelHost&&) noexcept = default;

void DebugPanelHost::install(WindowServices& window) {
    window_ = &window;
}

float DebugPanelHost::follow(gui::Window& window) {
    gui::App& app = window_->app();
    bool wanted = app.has_global<settings::Settings>() &&
                  settings::current_config(app).debug_panel && !window_->quitting();
    if (!wanted) {
        state_.reset();
        return 0;
    }
    if (!state_) {
        // The frame stats taken below are thrown away so that the first sample counts from the
        // panel's opening.
        state_ = std::make_unique<debug_panel::PanelState>();
        (void)window.take_frame_stats();
        state_->readout.reset(app.now(), debug_panel::read_memory());
        // One sample a second: the frames presented and the scenes built since the last one.
        state_->sampler = app.foreground_executor().spawn(
            [](DebugPanelHost& self, WindowLink link, gui::App& app) -> gui::Task<void> {
                // `self` is a reference kept across the waits, so the host must stay at its
                // address while this runs.
                for (;;) {
                    co_await gui::timer(std::chrono::seconds(1));
                    // Stays false when the window is gone, which ends the loop; a missing state or
                    // window only skips one sample.
                    bool alive = false;
                    (void)link.update_if(app, [&] {
                        alive = true;
                        auto windows = gui::windows(app);
                        if (!self.state_ || windows.empty())
                            return false;
                        auto stats = windows.front()->take_frame_stats();
                        self.state_->readout.add(app.now(), stats.presented_frames, stats.scenes,
                                                 stats.total_cpu, stats.longest_cpu,
                                                 debug_panel::read_memory());
                        return true;
                    });
                    if (!alive)
                        co_return;
                }
            }(*this, window_->link(), app));
    }
    return debug_panel::kPanelWidth;
}

std::optional<gui::AnyElement> DebugPanelHost::render(float height, gui::Window& window) {
    if (!state_)
        return std::nullopt;
    gui::App& app = window_->app();
    return debug_panel::render_panel(
        *state_, height, window, app,
        [this, link = window_->link(), &app](std::function<void(debug_panel::PanelState&)> f) {
            (void)link.update(app, [&] {
                // The callback can run after the panel has closed, so it looks at state_ again.
                if (state_)
                    f(*state_);
            });
        });
}

}  // namespace zephrin::app
