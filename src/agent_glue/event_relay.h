#pragma once

// Brings one chat connection's events onto the main thread as a framework channel that a
// foreground task awaits. Like the chat bridge, the next batch of events leaves the agent layer
// only once the previous one reached the main thread; unlike it, the relay leaves the command
// side alone, which stays with the chat's outbox.

#include <memory>
#include <utility>

#include "agent/acp/chat_bridge.h"
#include "agent/updates/chat_messages.h"
#include "gui/executor/channel.h"

namespace zephrin::agent {
class AgentContext;
}

namespace zephrin::agent_glue {

class EventRelay {
public:
    // Starts relaying `events` (from `context`'s runtime) through `poster`. The receiver yields
    // every event in order and ends once the connection's stream has ended.
    static std::pair<std::unique_ptr<EventRelay>, gui::Receiver<agent::ChatEvent>> start(
        agent::AgentContext& context, std::shared_ptr<agent::Channel<agent::ChatEvent>> events,
        std::shared_ptr<agent::ThreadPoster> poster);
    // Stops relaying: events not yet handed over are dropped. Main thread.
    ~EventRelay();
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    struct Delivery;

private:
    explicit EventRelay(std::shared_ptr<Delivery> delivery) : delivery_(std::move(delivery)) {}
    std::shared_ptr<Delivery> delivery_;
};

}  // namespace zephrin::agent_glue
