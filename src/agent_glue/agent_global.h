#pragma once

// The agent layer's state for the whole run, reachable from the UI as an application global:
// the one `AgentContext` and the poster that brings chat events onto the main thread. The context
// is only named here: its header brings the runtime and the adapter pool, which the views that
// reach the global (the window, the chat pane, the usage meter) have no use for.

#include <memory>

#include "agent_glue/ui_thread_poster.h"

namespace gui {
class App;
}

namespace zephrin::agent {
class AgentContext;
class LimitsWriter;
class AgentStores;
}  // namespace zephrin::agent

namespace zephrin::agent_glue {

struct AgentGlobal {
    agent::AgentContext* context = nullptr;
    std::shared_ptr<UiThreadPoster> poster;
};

// The stores of the running agent layer; a set of their own for views built without one (tests).
std::shared_ptr<agent::AgentStores> agent_stores(gui::App& app);
// The running layer's writer of limits.json; none for views built without one (tests).
agent::LimitsWriter* limits_writer(gui::App& app);

// What the application keeps of the agent layer; created at launch, ended at quit.
class AgentLayer {
public:
    // Creates the context over `stores` (a set of its own when none) and installs `AgentGlobal`
    // on `app`.
    explicit AgentLayer(gui::App& app, std::shared_ptr<agent::AgentStores> stores = nullptr);
    // Ends the layer once the main loop is gone: the poster drops what agent tasks still post,
    // then the context ends its adapters and waits for its tasks.
    ~AgentLayer();
    AgentLayer(const AgentLayer&) = delete;
    AgentLayer& operator=(const AgentLayer&) = delete;

    agent::AgentContext& context() { return *context_; }
    const std::shared_ptr<UiThreadPoster>& poster() const { return poster_; }

private:
    std::shared_ptr<UiThreadPoster> poster_;
    std::unique_ptr<agent::AgentContext> context_;
};

}  // namespace zephrin::agent_glue
