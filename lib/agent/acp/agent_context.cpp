#include "agent/acp/agent_context.h"

#include <signal.h>

#include "agent/pool/adapter_pool.h"
#include "agent/pool/session_registry.h"
#include "agent/rpc/adapter_error.h"
#include "agent/runtime/runtime.h"
#include "base/log.h"

namespace zephrin::agent {

std::shared_ptr<ConversationWriter> OpenConversations::open(
    const std::string& recovery_id, const std::optional<std::string>& session) {
    std::lock_guard lock(mutex_);
    std::erase_if(writers_, [](const auto& kv) { return kv.second.expired(); });
    auto it = writers_.find(recovery_id);
    if (it != writers_.end()) {
        auto existing = it->second.lock();
        if (existing && existing->attached.load())
            return nullptr;
        if (existing)
            existing->superseded.store(true);
    }
    auto writer = std::make_shared<ConversationWriter>(recovery_id, session);
    writers_[recovery_id] = writer;
    return writer;
}

namespace {

// A write to an adapter that has gone must fail with EPIPE and be reported, not end the process:
// SIGPIPE is ignored unless the process already chose a handler of its own.
void ignore_broken_pipes() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::signal(SIGPIPE, SIG_IGN);
    }
}

}  // namespace

AgentContext::AgentContext(AgentContextOptions options)
    : stores_(options.stores ? std::move(options.stores) : std::make_shared<AgentStores>()),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      launcher_(options.launcher ? std::move(options.launcher)
                                 : make_recipe_launcher(stores_, children_)),
      chat_idle_(options.chat_idle),
      sessions_(std::make_unique<SessionRegistry>()),
      catalogs_(*clock_, children_,
                [this](Harness harness, const std::filesystem::path& directory) {
                    return model_catalog_command(*stores_, harness, directory, children_);
                }),
      discovery_(std::move(options.model_discovery)),
      runtime_([] { return build_agent_runtime(); }) {
    ignore_broken_pipes();
    pool_ = std::make_unique<AdapterPool>(runtime_, *clock_, *sessions_, launcher_, options.pool);
}

AgentContext::~AgentContext() {
    // Blocking work still waiting on a child (an npm install of an adapter, a catalog) ends now
    // rather than holding the drain below, and its children go with it.
    children_.cancel();
    // Chats are closed by now; their tasks, the adapters and the close confirmations still wind
    // down. The adapters are ended so that everything waiting on them ends too, and the runtime
    // goes only after its tasks did: none may run against what this context is about to free.
    pool_->shutdown();
    if (AgentRuntime* runtime = runtime_.built()) {
        if (!runtime->drain(std::chrono::seconds(10))) {
            log::warn("zephrin::agent", "agent tasks were still running when their context ended");
        }
    }
    // The adapters hold I/O objects of the runtime: they go before it does.
    pool_.reset();
}

ModelDiscovery AgentContext::catalog_discovery() {
    return [this](Harness harness, const std::filesystem::path& directory,
                  const ChildCancel& cancel) -> Result<nlohmann::json> {
        auto models = ZTRY(catalogs_.discover(harness, directory, cancel));
        return nlohmann::json(models_to_json(models));
    };
}

ModelDiscovery AgentContext::model_discovery() const {
    std::lock_guard lock(hooks_mutex_);
    return discovery_;
}

void AgentContext::set_model_discovery(ModelDiscovery discovery) {
    std::lock_guard lock(hooks_mutex_);
    discovery_ = std::move(discovery);
}

void AgentContext::set_model_discovery(PlainModelDiscovery discovery) {
    set_model_discovery([discovery = std::move(discovery)](
                            Harness harness, const std::filesystem::path& directory,
                            const ChildCancel&) { return discovery(harness, directory); });
}

ClaudeHistoryReader AgentContext::claude_history_reader() const {
    std::lock_guard lock(hooks_mutex_);
    return claude_history_;
}

void AgentContext::set_claude_history_reader(ClaudeHistoryReader reader) {
    std::lock_guard lock(hooks_mutex_);
    claude_history_ = std::move(reader);
}

TranscriptSaver AgentContext::transcript_saver() const {
    std::lock_guard lock(hooks_mutex_);
    return saver_;
}

void AgentContext::set_transcript_saver(TranscriptSaver saver) {
    std::lock_guard lock(hooks_mutex_);
    saver_ = std::move(saver);
}

SwitchBoundObserver AgentContext::switch_bound_observer() const {
    std::lock_guard lock(hooks_mutex_);
    return switch_bound_;
}

void AgentContext::set_switch_bound_observer(SwitchBoundObserver observer) {
    std::lock_guard lock(hooks_mutex_);
    switch_bound_ = std::move(observer);
}

void AgentContext::arm_simulated_start_failure(SimulatedStartFailure kind) {
    std::lock_guard lock(hooks_mutex_);
    simulated_failure_ = kind;
}

std::optional<Error> AgentContext::take_simulated_start_failure() {
    std::optional<SimulatedStartFailure> kind;
    {
        std::lock_guard lock(hooks_mutex_);
        kind = simulated_failure_;
        simulated_failure_.reset();
    }
    if (!kind)
        return std::nullopt;
    switch (*kind) {
        case SimulatedStartFailure::SignIn:
            return status_error(HarnessStatus::sign_in());
        case SimulatedStartFailure::NodeMissing:
            return status_error(HarnessStatus::node_missing());
        case SimulatedStartFailure::OfflineInstall:
            return status_error(
                HarnessStatus::install("npm error code ENOTFOUND registry.npmjs.org"));
        case SimulatedStartFailure::MissingPackage:
            return status_error(HarnessStatus::install(
                "npm error 404 Not Found - GET "
                "https://registry.npmjs.org/@agentclientprotocol%2fmissing"));
        case SimulatedStartFailure::Offline:
            return status_error(HarnessStatus::offline());
        case SimulatedStartFailure::AdapterStopped:
            return status_error(
                HarnessStatus::stopped("Process exited with exit status: 1: Error: Cannot find "
                                       "module './dist/missing.js'"));
    }
    return std::nullopt;
}

}  // namespace zephrin::agent
