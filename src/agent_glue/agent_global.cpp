#include "agent_glue/agent_global.h"

#include <nlohmann/json.hpp>

#include "agent/acp/chat_connection.h"
#include "gui/app/app.h"

namespace zephrin::agent_glue {

namespace {

// Until the harnesses report their own catalogs, every chat offers the harness's default model,
// so a chat becomes ready once its connection is up and prompts go out with the adapter's own
// choice of model.
agent::ModelDiscovery default_model_discovery() {
    return [](agent::Harness, const std::filesystem::path&) -> Result<nlohmann::json> {
        return nlohmann::json::array(
            {{{"id", "default"}, {"name", "Default"}, {"capabilities_known", true}}});
    };
}

std::unique_ptr<agent::AgentContext> make_context() {
    agent::AgentContextOptions options;
    options.chat_idle = agent::chat_idle_timeout();
    options.model_discovery = default_model_discovery();
    return std::make_unique<agent::AgentContext>(std::move(options));
}

}  // namespace

AgentLayer::AgentLayer(gui::App& app)
    : poster_(std::make_shared<UiThreadPoster>(app.dispatcher())), context_(make_context()) {
    app.set_global(AgentGlobal{context_.get(), poster_});
}

AgentLayer::~AgentLayer() {
    poster_->close();
    context_.reset();
}

}  // namespace zephrin::agent_glue
