#include "agent_glue/agent_global.h"

#include "gui/app/app.h"

namespace zephrin::agent_glue {

AgentLayer::AgentLayer(gui::App& app)
    : poster_(std::make_shared<UiThreadPoster>(app.dispatcher())),
      context_(std::make_unique<agent::AgentContext>()) {
    app.set_global(AgentGlobal{context_.get(), poster_});
}

AgentLayer::~AgentLayer() {
    poster_->close();
    context_.reset();
}

}  // namespace zephrin::agent_glue
