#include "agent_glue/agent_global.h"

#include "agent/history/claude_history.h"
#include "gui/app/app.h"

namespace zephrin::agent_glue {

AgentLayer::AgentLayer(gui::App& app)
    : poster_(std::make_shared<UiThreadPoster>(app.dispatcher())),
      context_(std::make_unique<agent::AgentContext>()) {
    context_->set_model_discovery(context_->catalog_discovery());
    context_->set_claude_history_reader([](const agent::ChatState& chat, agent::Json request) {
        return agent::read_claude_history(chat, std::move(request));
    });
    app.set_global(AgentGlobal{context_.get(), poster_});
}

AgentLayer::~AgentLayer() {
    poster_->close();
    context_.reset();
}

}  // namespace zephrin::agent_glue
