/*
 * Runs the caret on a chain of one-shot timers: blink flips visible_ and arms the next one, pause
 * shows the caret and arms a shorter one, and stop and set_enabled break the chain. Two guards
 * decide what a firing timer may do: its token must still be in task_, and its epoch must match
 * epoch_.
 */
#include "components/input/blink_cursor.h"

namespace zephrin::components {

void BlinkCursor::schedule(std::chrono::milliseconds delay, uint64_t epoch, bool unpause,
                           gui::Context<BlinkCursor>& cx) {
    uint64_t token = next_token_++;
    task_ = token;
    gui::App& app = cx.app();
    app.dispatcher().post_after(delay, [weak = cx.weak_entity(), &app, token, epoch, unpause] {
        (void)weak.update(app, [&](BlinkCursor& b, gui::Context<BlinkCursor>& c) {
            if (b.task_ != token)
                return;  // replaced: this timer was cancelled
            // Cleared before blink, which may return without arming another timer; task_ then
            // reads 0 and start can begin a new chain.
            b.task_ = 0;
            if (unpause)
                b.paused_ = false;
            b.blink(epoch, c);
        });
    });
}

void BlinkCursor::blink(uint64_t epoch, gui::Context<BlinkCursor>& cx) {
    // Leaves the caret shown and arms nothing, so this chain ends here.
    if (paused_ || epoch != epoch_) {
        if (!visible_) {
            visible_ = true;
            cx.notify();
        }
        return;
    }
    visible_ = !visible_;
    cx.notify();
    epoch_ = epoch + 1;
    schedule(kInterval, epoch_, false, cx);
}

void BlinkCursor::start(gui::Context<BlinkCursor>& cx) {
    if (enabled_) {
        // With a timer pending, another blink would flip the caret out of rhythm.
        if (task_ == 0)
            blink(epoch_, cx);
    } else if (!visible_) {
        visible_ = true;
        cx.notify();
    }
}

void BlinkCursor::pause(gui::Context<BlinkCursor>& cx) {
    if (!enabled_) {
        if (!visible_) {
            visible_ = true;
            cx.notify();
        }
        return;
    }
    visible_ = true;
    paused_ = true;
    cx.notify();
    ++epoch_;
    schedule(kPause, epoch_, true, cx);
}

void BlinkCursor::stop(gui::Context<BlinkCursor>& cx) {
    // Tokens begin at 1, so 0 matches no pending timer.
    task_ = 0;
    ++epoch_;
    paused_ = false;
    if (visible_) {
        visible_ = false;
        cx.notify();
    }
}

void BlinkCursor::set_enabled(bool enabled, gui::Context<BlinkCursor>& cx) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // Must be read before the resets below; a stopped, hidden cursor stays hidden when only the
    // flag changes.
    bool active = task_ != 0 || visible_;
    ++epoch_;
    paused_ = false;
    if (!active)
        return;
    task_ = 0;
    if (visible_) {
        visible_ = false;
        cx.notify();
    }
    if (enabled_) {
        // visible_ is false by now, so this toggle shows the caret at once.
        blink(epoch_, cx);
    } else {
        visible_ = true;
        cx.notify();
    }
}

}  // namespace zephrin::components
