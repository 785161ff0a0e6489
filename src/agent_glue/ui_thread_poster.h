#pragma once

// The agent layer reaches the UI thread through `ThreadPoster`; this one posts onto the
// framework's main-thread dispatcher. Once the main loop is gone its dispatcher may not be
// touched, so the poster is closed then and later jobs (from agent tasks still winding down) are
// dropped instead of reaching a freed loop.

#include <functional>
#include <mutex>

#include "agent/acp/chat_bridge.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::agent_glue {

class UiThreadPoster final : public agent::ThreadPoster {
public:
    explicit UiThreadPoster(gui::Dispatcher& dispatcher) : dispatcher_(&dispatcher) {}

    // Callable from any thread; jobs posted from one thread run on the main thread in order.
    void post(std::function<void()> job) override;
    // Drops every later job. Returns once no post is still handing a job to the dispatcher.
    void close();

private:
    std::mutex mutex_;
    gui::Dispatcher* dispatcher_;
};

}  // namespace zephrin::agent_glue
