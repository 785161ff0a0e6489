/*
 * Builds and tears down the agent layer and gives the UI access to it through an application
 * global. The constructor wires the context before publishing it, so whoever finds the global gets
 * a context that already has its model discovery and history reader. The lookups accept a missing
 * global as well as one whose context is null.
 */
#include "agent_glue/agent_global.h"

#include "agent/acp/agent_context.h"
#include "agent/history/claude_history.h"
#include "gui/app/app.h"

namespace zephrin::agent_glue {

namespace {

agent::AgentContextOptions layer_options(std::shared_ptr<agent::AgentStores> stores) {
    agent::AgentContextOptions options;
    options.stores = std::move(stores);
    return options;
}

}  // namespace

std::shared_ptr<agent::AgentStores> agent_stores(gui::App& app) {
    const auto* global = app.try_global<AgentGlobal>();
    if (global && global->context)
        return global->context->shared_stores();
    return std::make_shared<agent::AgentStores>();
}

agent::LimitsWriter* limits_writer(gui::App& app) {
    const auto* global = app.try_global<AgentGlobal>();
    return global && global->context ? &global->context->limits() : nullptr;
}

AgentLayer::AgentLayer(gui::App& app, std::shared_ptr<agent::AgentStores> stores)
    : poster_(std::make_shared<UiThreadPoster>(app.dispatcher())),
      context_(std::make_unique<agent::AgentContext>(layer_options(std::move(stores)))) {
    context_->set_model_discovery(context_->catalog_discovery());
    // The reader is stored in the context it refers to, so it captures a plain reference; the
    // context lives on the heap and keeps its address.
    agent::AgentContext& context = *context_;
    context_->set_claude_history_reader(
        [&context](const agent::ChatState& chat, agent::Json request) {
            return agent::read_claude_history(context.stores(), chat, std::move(request),
                                              context.child_cancel());
        });
    // The global borrows the context, which the layer owns, but shares ownership of the poster.
    app.set_global(AgentGlobal{context_.get(), poster_});
}

AgentLayer::~AgentLayer() {
    poster_->close();
    context_.reset();
}

}  // namespace zephrin::agent_glue
