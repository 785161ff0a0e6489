#pragma once

// Work the first frame needs and that does not need the main thread, done beside it: while the
// main thread connects to the display and builds the window, one thread reads the font
// configuration and the time zone database and draws the start view's sky. Whatever the main
// thread reaches first it does itself or waits for (each is made once, behind its own guard), so
// the warm-up only ever takes work off the first frame's path.

#include <thread>

namespace zephrin::startup {

class LaunchWarmUp {
public:
    // Starts the thread "launch-warm-up"; a thread that cannot start leaves the work to the main
    // thread.
    LaunchWarmUp();
    // Waits for the thread: what it makes must not be torn down under it.
    ~LaunchWarmUp();

    LaunchWarmUp(const LaunchWarmUp&) = delete;
    LaunchWarmUp& operator=(const LaunchWarmUp&) = delete;

private:
    std::thread thread_;
};

}  // namespace zephrin::startup
