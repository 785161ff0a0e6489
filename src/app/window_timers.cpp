/*
 * Runs each timer as a foreground task that waits and then calls back. The idle and label timers
 * compare the wanted deadline with the stored one, so the stored one must be cleared through the
 * matching "fired" method before the same deadline can be armed again. The repeating timer loops
 * until its tick returns false.
 */
#include "app/window_timers.h"

#include <algorithm>

#include "gui/app/app.h"

namespace zephrin::app {
namespace {

// Spawned on the main thread's executor directly, as a view's own tasks are: a frame drawn while
// the quit begins may still arm a timer, which the quit then drops.
gui::Task<void> fire_after(gui::Duration delay, gui::App& app, WindowTimers::Fired fired) {
    return app.foreground_executor().spawn_fn(
        [delay, fired = std::move(fired)](gui::App& a) -> gui::Task<void> {
            co_await gui::timer(delay);
            fired(a);
        },
        std::ref(app));
}

}  // namespace

void WindowTimers::arm_idle(std::optional<app_state::AwakeTime> next,
                            const app_state::AwakeClock& clock, gui::App& app, Fired fired) {
    if (next == idle_at_)
        return;
    // The old timer goes before the checks below, so it cannot fire for a superseded deadline even
    // when nothing new is armed.
    drop_idle();
    if (!next)
        return;
    auto wait = clock.time_until(*next);
    if (!wait)
        return;
    // Stored only once the wait is known: after a failed countdown, the next call tries the same
    // deadline again.
    idle_at_ = next;
    auto delay = std::chrono::seconds(wait->secs) + std::chrono::nanoseconds(wait->nanos);
    idle_ = fire_after(std::chrono::duration_cast<gui::Duration>(delay), app, std::move(fired));
}

void WindowTimers::drop_idle() {
    idle_ = {};
    idle_at_.reset();
}

void WindowTimers::arm_label_refresh(std::optional<tab_strip::WallClock> deadline,
                                     tab_strip::WallClock now, gui::App& app, Fired fired) {
    if (deadline == label_deadline_)
        return;
    label_deadline_ = deadline;
    label_ = {};
    if (!deadline)
        return;
    // A deadline already passed gives a zero wait instead of a negative one, so the callback still
    // runs.
    auto delay = std::chrono::duration_cast<gui::Duration>(
        std::max(*deadline - now, tab_strip::WallClock::duration::zero()));
    label_ = fire_after(delay, app, std::move(fired));
}

void WindowTimers::start_repeating(std::chrono::milliseconds period, gui::App& app, Tick tick) {
    repeating_ = app.foreground_executor().spawn_fn(
        [period, tick = std::move(tick)](gui::App& a) -> gui::Task<void> {
            for (;;) {
                co_await gui::timer(period);
                // The finished task stays in `repeating_`, so `repeating()` remains true after a
                // tick ends the loop, until `stop` resets it.
                if (!tick(a))
                    co_return;
            }
        },
        std::ref(app));
}

void WindowTimers::stop() {
    drop_idle();
    label_ = {};
    label_deadline_.reset();
    repeating_.reset();
}

}  // namespace zephrin::app
