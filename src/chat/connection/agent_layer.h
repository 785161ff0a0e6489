#pragma once

// The chat's reach into the running agent layer. Behind functions so that the chat's views name
// the agent context without parsing it, its adapter pool and its runtime: only agent_layer.cpp
// does. Main thread.

#include <memory>
#include <utility>

#include "agent/updates/chat_messages.h"
#include "gui/executor/channel.h"

namespace gui {
class App;
}
namespace zephrin::agent {
class AgentContext;
struct AgentStores;
}  // namespace zephrin::agent
namespace zephrin::agent_glue {
class EventRelay;
}

namespace zephrin::chat {

// The application's agent context; the agent layer must be running.
agent::AgentContext& agent_context(gui::App& app);
// The stores of that context, for work that may outlive it (a save started as a chat closes).
std::shared_ptr<agent::AgentStores> context_stores(gui::App& app);
// Relays `events` onto the main thread through the application's poster.
std::pair<std::unique_ptr<agent_glue::EventRelay>, gui::Receiver<agent::ChatEvent>>
start_event_relay(gui::App& app, std::shared_ptr<agent::Channel<agent::ChatEvent>> events);

}  // namespace zephrin::chat
