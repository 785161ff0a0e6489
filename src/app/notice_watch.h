#pragma once

// NoticeWatch: the channels on which threads other than the main one have something to tell the
// user (a settings or session save that failed), watched for the main window. Each accepted send
// wakes the window on the main thread, which drains every watched channel into its notices; a
// text sent before the window existed waits in its channel and is drained at the start.

#include <functional>
#include <string>
#include <vector>

#include "persist/channel.h"

namespace zephrin::app {

class NoticeWatch {
public:
    // Runs on the sending thread; it only hands the news to the main thread.
    using Wake = std::function<void()>;

    NoticeWatch() = default;
    NoticeWatch(NoticeWatch&&) noexcept = default;
    NoticeWatch& operator=(NoticeWatch&&) = delete;
    // Stops: no waker of a watched channel runs any more once it returns.
    ~NoticeWatch() { stop(); }

    // Watches `receiver` (nothing for a receiver without a channel); `wake` runs after every send.
    void watch(persist::Receiver<std::string> receiver, Wake wake);
    // Every text waiting in the watched channels, oldest channel first.
    std::vector<std::string> drain();
    // The quit began, or the window goes: sends wake nobody from here on.
    void stop();

private:
    std::vector<persist::Receiver<std::string>> receivers_;
};

}  // namespace zephrin::app
