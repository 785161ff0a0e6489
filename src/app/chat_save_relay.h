#pragma once

// The session writer stores every chat's typed input on its own thread. When that fails, the
// user should hear of it like any other chat that could not be saved (an alert card), so the
// failure is handed to the main thread while the application runs, and dropped once it quits.

#include <memory>
#include <mutex>
#include <string>

namespace gui {
class App;
}

namespace zephrin::app {

class ChatSaveRelay : public std::enable_shared_from_this<ChatSaveRelay> {
public:
    explicit ChatSaveRelay(gui::App& app) : app_(&app) {}

    // Any thread: shows "Couldn’t save the chat" with `error` through the application's
    // `chat::ChatSaveFailures`, unless the relay was stopped or the application is quitting.
    void report(const std::string& error);
    // Main thread, before the main loop ends: later reports are dropped.
    void stop();

private:
    std::mutex mutex_;
    gui::App* app_;
};

}  // namespace zephrin::app
