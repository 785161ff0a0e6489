#pragma once

// WindowTimers: the main window's timers, each held as the task that fires it and, where the
// window re-arms it every frame, the deadline it is armed for, so an unchanged deadline leaves a
// running timer alone. Dropping a task cancels its timer; `stop` drops them all at the quit.

#include <functional>
#include <optional>

#include "app_state/awake_clock.h"
#include "gui/app/subscription.h"
#include "gui/executor/task.h"
#include "tab_strip/time_labels.h"

namespace gui {
class App;
}

namespace zephrin::app {

class WindowTimers {
public:
    // What runs when a timer fires, on the main thread.
    using Fired = std::function<void(gui::App&)>;
    // What the repeating timer runs; false once its window is gone, which ends it.
    using Tick = std::function<bool(gui::App&)>;

    // The idle timer, for the idle pass's next deadline on `clock`: nothing changes while it is
    // armed for `next` already; no deadline, or one the clock cannot count down to now, leaves it
    // unarmed.
    void arm_idle(std::optional<app_state::AwakeTime> next, const app_state::AwakeClock& clock,
                  gui::App& app, Fired fired);
    // The idle timer fired: the next idle pass arms it again, whatever its deadline.
    void idle_fired() { idle_at_.reset(); }
    // The awake clock paused or resumed: the armed deadline means nothing any more.
    void drop_idle();
    bool idle_armed() const { return idle_at_.has_value(); }

    // The tab list's next label change at `deadline` (the wall clock reads `now`): nothing
    // changes while it is armed for that deadline already.
    void arm_label_refresh(std::optional<tab_strip::WallClock> deadline, tab_strip::WallClock now,
                           gui::App& app, Fired fired);
    // The label timer fired: the next frame arms it for the next change.
    void label_refresh_fired() { label_deadline_.reset(); }
    bool label_refresh_armed() const { return label_deadline_.has_value(); }

    // Every `period`, `tick` runs until it returns false or the timers stop.
    void start_repeating(std::chrono::milliseconds period, gui::App& app, Tick tick);
    bool repeating() const { return repeating_.has_value(); }

    // What ends the awake clock's signal to the window when the window goes.
    void keep_clock_signal(gui::Subscription signal) { clock_signal_ = std::move(signal); }

    // The quit began: no timer fires any more.
    void stop();

private:
    std::optional<app_state::AwakeTime> idle_at_;
    gui::Task<void> idle_;
    std::optional<tab_strip::WallClock> label_deadline_;
    gui::Task<void> label_;
    std::optional<gui::Task<void>> repeating_;
    std::optional<gui::Subscription> clock_signal_;
};

}  // namespace zephrin::app
