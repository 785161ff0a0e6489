#pragma once

// BlinkCursor: whether an input's caret is drawn now. It toggles every 500 ms while the input is
// active, stays shown while the user types or moves the caret, and resumes blinking 300 ms after
// the last such activity. One timer chain at a time: every timer carries the epoch it was started
// in and acts only while that epoch is current.

#include <chrono>
#include <cstdint>

#include "gui/app/app.h"

namespace zephrin::components {

class BlinkCursor {
public:
    static constexpr std::chrono::milliseconds kInterval{500};
    static constexpr std::chrono::milliseconds kPause{300};

    bool visible() const { return visible_; }
    bool paused() const { return paused_; }
    bool enabled() const { return enabled_; }
    bool has_task() const { return task_ != 0; }

    // Begins blinking unless already running; a disabled cursor is shown steadily.
    void start(gui::Context<BlinkCursor>& cx);
    // Holds the caret visible after user activity, for kPause.
    void pause(gui::Context<BlinkCursor>& cx);
    // Stops blinking and hides the caret (blur, window deactivated).
    void stop(gui::Context<BlinkCursor>& cx);
    void set_enabled(bool enabled, gui::Context<BlinkCursor>& cx);

private:
    void blink(uint64_t epoch, gui::Context<BlinkCursor>& cx);
    void schedule(std::chrono::milliseconds delay, uint64_t epoch, bool unpause,
                  gui::Context<BlinkCursor>& cx);

    uint64_t epoch_{0};
    // The current timer's token (0: none); a newer timer replaces it, which cancels the old one.
    uint64_t task_{0};
    uint64_t next_token_{1};
    bool visible_{false};
    bool paused_{false};
    bool enabled_{true};
};

}  // namespace zephrin::components
