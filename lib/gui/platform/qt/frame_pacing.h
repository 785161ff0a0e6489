#pragma once

// Frames drawn faster than the display shows them are work nobody sees: an animation asks for
// its next frame as soon as one is drawn, and the window system would hand it one every few
// milliseconds. A frame is therefore asked for no sooner than one refresh interval after the last
// one began, less what the window system itself waits after a request.

#include <chrono>
#include <optional>

namespace gui {

using FrameClock = std::chrono::steady_clock;

// How long to wait before asking for the next frame. `refresh_hz` is the display's rate (60 when
// it is unknown or implausible); `platform_delay` is how long the window system waits after a
// request before it delivers the frame. No frame yet, or one long ago: no wait.
inline std::chrono::nanoseconds frame_wait(std::optional<FrameClock::time_point> last_frame,
                                           FrameClock::time_point now, double refresh_hz,
                                           std::chrono::nanoseconds platform_delay) {
    using std::chrono::nanoseconds;
    if (!(refresh_hz >= 1 && refresh_hz <= 1000))
        refresh_hz = 60;
    const nanoseconds interval(static_cast<long long>(1e9 / refresh_hz));
    if (!last_frame)
        return nanoseconds(0);
    // A clock that went backwards counts as no time passed.
    const nanoseconds elapsed = now > *last_frame
                                    ? std::chrono::duration_cast<nanoseconds>(now - *last_frame)
                                    : nanoseconds(0);
    const nanoseconds wait = interval - elapsed - platform_delay;
    return wait > nanoseconds(0) ? wait : nanoseconds(0);
}

}  // namespace gui
