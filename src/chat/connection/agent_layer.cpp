/*
 * Looks up the running agent layer through the app's `AgentGlobal` and hands out its context, its
 * stores and an event relay. The other two functions go through `agent_context`, so its check for
 * a running layer covers them too.
 */
#include "chat/connection/agent_layer.h"

#include "agent/acp/agent_context.h"
#include "agent_glue/agent_global.h"
#include "agent_glue/event_relay.h"
#include "base/panic.h"
#include "gui/app/app.h"

namespace zephrin::chat {

agent::AgentContext& agent_context(gui::App& app) {
    const auto& global = app.global<agent_glue::AgentGlobal>();
    ZCHECK(global.context != nullptr, "the agent layer is not running");
    return *global.context;
}

std::shared_ptr<agent::AgentStores> context_stores(gui::App& app) {
    // Shared ownership lets the caller keep the stores after the context is gone.
    return agent_context(app).shared_stores();
}

std::pair<std::unique_ptr<agent_glue::EventRelay>, gui::Receiver<agent::ChatEvent>>
start_event_relay(gui::App& app, std::shared_ptr<agent::Channel<agent::ChatEvent>> events) {
    const auto& global = app.global<agent_glue::AgentGlobal>();
    return agent_glue::EventRelay::start(agent_context(app), std::move(events), global.poster);
}

}  // namespace zephrin::chat
