#pragma once

// Everything the agent layer keeps while the application runs, owned in one place: the runtime
// (created on first use), the adapter pool, the record of which chat owns which session, the
// conversations that are open, the adapter launcher and the clock. The application creates one
// at launch and hands it to every chat connection; each test creates its own, with a launcher
// of test agents and a manual clock. Its stores' state (open store connections, the drafts'
// saved texts, the images known stored, the install locks) is handed to every store call.
// Destroying it stops the runtime first, so no task outlives what it refers to.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "agent/acp/model_refresh.h"
#include "agent/agent_stores.h"
#include "agent/catalog/model_catalog.h"
#include "agent/child_process.h"
#include "agent/journal/conversation_writer.h"
#include "agent/limits/limits_file.h"
#include "agent/pool/launcher.h"
#include "agent/pool/pool_timings.h"
#include "agent/records/chat_state.h"
#include "agent/runtime/clock.h"
#include "agent/runtime/runtime_cell.h"
#include "base/result.h"

namespace zephrin::agent {

// Named only, so that the context's includers do not parse Asio: those that start or reach
// adapters include "agent/pool/adapter_pool.h", and those that use the runtime
// "agent/runtime/runtime.h".
class AdapterPool;
class AgentRuntime;
class SessionRegistry;
struct TranscriptSource;
// The start failures a connection can be made to pretend, so their diagnosis and remedy can be
// seen without breaking the machine.
enum class SimulatedStartFailure : uint8_t {
    SignIn,
    NodeMissing,
    OfflineInstall,
    MissingPackage,
    Offline,
    AdapterStopped,
};

// Where connections save their conversation; tests swap it to watch or fail the saves. None puts
// the conversation store back.
using TranscriptSaver = std::function<Result<void>(const ChatState&, const TranscriptSource&)>;
// Asks Claude's own history (the "claude-history" helper) one request for a chat; blocking.
using ClaudeHistoryReader = std::function<Result<Json>(const ChatState&, Json request)>;
// Told the deadline of every bound a model switch sets on opening the chat's session, so that a
// test moves its clock to that bound and to no other timer's.
using SwitchBoundObserver = std::function<void(SteadyTime deadline)>;

struct AgentContextOptions {
    // Defaults to a set of its own. The application shares its set with the session store, whose
    // writer outlives the context.
    std::shared_ptr<AgentStores> stores;
    // Defaults to the real launch recipes, their installs under the context's child cancel.
    std::shared_ptr<HarnessLauncher> launcher;
    // Defaults to the system clock.
    std::shared_ptr<Clock> clock;
    PoolTimings pool;
    // How long a chat connection stays attached with nothing to do.
    std::chrono::milliseconds chat_idle{600'000};
    // Asks a harness for its model catalog; without one, catalog refreshes are skipped.
    ModelDiscovery model_discovery;
};

// The conversations with a running connection, by recovery id: a second tab is refused while the
// first one's writer is attached.
class OpenConversations {
public:
    // The writer for `recovery_id`, or none when another attached writer holds it.
    std::shared_ptr<ConversationWriter> open(const std::string& recovery_id,
                                             const std::optional<std::string>& session);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<ConversationWriter>> writers_;
};

class AgentContext {
public:
    explicit AgentContext(AgentContextOptions options = {});
    ~AgentContext();
    AgentContext(const AgentContext&) = delete;
    AgentContext& operator=(const AgentContext&) = delete;

    // The runtime, created at the first call; a failed creation stays failed.
    Result<AgentRuntime*> runtime() { return runtime_.get(); }
    AdapterPool& pool() { return *pool_; }
    SessionRegistry& sessions() { return *sessions_; }
    OpenConversations& conversations() { return conversations_; }
    const Clock& clock() const { return *clock_; }
    // The one writer of limits.json: saves of two harnesses never overlap.
    LimitsWriter& limits() { return limits_; }
    const HarnessLauncher& launcher() const { return *launcher_; }
    // The children of the context's blocking work (adapter installs, catalogs, history helpers):
    // cancelled when the context ends, so that none of it holds the teardown or outlives it.
    const ChildCancel& child_cancel() const { return children_; }
    std::chrono::milliseconds chat_idle() const { return chat_idle_; }

    // The per-harness model catalogs, shared by every chat of the context.
    ModelCatalogs& model_catalogs() { return catalogs_; }
    // A discovery that asks the context's catalogs; the application installs it at launch.
    ModelDiscovery catalog_discovery();
    ModelDiscovery model_discovery() const;
    void set_model_discovery(ModelDiscovery discovery);
    void set_model_discovery(PlainModelDiscovery discovery);
    // Without a reader, reopening a Claude chat cannot tell its machine-written user entries.
    ClaudeHistoryReader claude_history_reader() const;
    void set_claude_history_reader(ClaudeHistoryReader reader);
    TranscriptSaver transcript_saver() const;
    void set_transcript_saver(TranscriptSaver saver);
    SwitchBoundObserver switch_bound_observer() const;
    void set_switch_bound_observer(SwitchBoundObserver observer);
    // Arms a simulated start failure for the next connection to start.
    void arm_simulated_start_failure(SimulatedStartFailure kind);
    std::optional<Error> take_simulated_start_failure();

    // The stores' shared state (connections, drafts, images, install locks) of this context.
    AgentStores& stores() { return *stores_; }
    // For work that may outlive the context, such as the save of a chat that was just closed.
    const std::shared_ptr<AgentStores>& shared_stores() const { return stores_; }

private:
    ChildCancel children_;
    std::shared_ptr<AgentStores> stores_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<HarnessLauncher> launcher_;
    std::chrono::milliseconds chat_idle_;
    // Behind a pointer so that includers do not parse the session locks, which are Asio mutexes.
    std::unique_ptr<SessionRegistry> sessions_;
    OpenConversations conversations_;
    LimitsWriter limits_;
    ModelCatalogs catalogs_;
    mutable std::mutex hooks_mutex_;
    ModelDiscovery discovery_;
    TranscriptSaver saver_;
    ClaudeHistoryReader claude_history_;
    SwitchBoundObserver switch_bound_;
    std::optional<SimulatedStartFailure> simulated_failure_;
    std::unique_ptr<AdapterPool> pool_;
    // Last, so it is destroyed first: its tasks refer to everything above.
    RuntimeCell runtime_;
};

}  // namespace zephrin::agent
