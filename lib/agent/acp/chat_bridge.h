#pragma once

// Carries a chat connection's events to the thread that shows the chat, and its commands back,
// without either side blocking the other. The agent layer knows nothing of the UI: the view's
// thread is reached through `ThreadPoster`, which the application implements over its UI
// executor. Events arrive in order, in batches; the next batch is posted only once the previous
// one ran, so a busy UI thread slows the connection down (its event channel fills and the
// connection waits) instead of piling up work.

#include <functional>
#include <memory>
#include <vector>

#include "agent/acp/chat_connection.h"

namespace zephrin::agent {

class AgentContext;

// Runs jobs on one thread, in the order they were posted. Callable from any thread.
class ThreadPoster {
public:
    virtual ~ThreadPoster() = default;
    virtual void post(std::function<void()> job) = 0;
};

class ChatBridge {
public:
    // Called on the poster's thread with each event, in order; the last one is `Closed`.
    using EventSink = std::function<void(ChatEvent)>;

    // Starts delivering `connection`'s events; `context` must outlive the bridge's connection.
    ChatBridge(AgentContext& context, ChatConnection connection,
               std::shared_ptr<ThreadPoster> poster, EventSink sink);
    // Stops delivering (events not yet handed over are dropped) and closes the connection.
    // Must run on the poster's thread.
    ~ChatBridge();
    ChatBridge(const ChatBridge&) = delete;
    ChatBridge& operator=(const ChatBridge&) = delete;

    // Never waits: a full or closed command channel fails with "Harness is unavailable or busy".
    Result<void> send_command(ChatCommand command) {
        return connection_.send_command(std::move(command));
    }
    ChatConnection& connection() { return connection_; }

    // What the delivering task and the posted jobs share with the bridge.
    struct Delivery;

private:
    ChatConnection connection_;
    std::shared_ptr<ThreadPoster> poster_;
    std::shared_ptr<Delivery> delivery_;
};

}  // namespace zephrin::agent
