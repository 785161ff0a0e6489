#pragma once

// Adapter processes and the pool that shares them: Codex, Claude and Pi chats share one running
// adapter per harness; every Orvik chat gets a private one in its own folder. The pool belongs to
// an agent context. A chat holds an
// AdapterLease on the adapter it uses, through which it receives its sessions' messages.

#include <array>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/pool/launcher.h"
#include "agent/pool/pool_timings.h"
#include "agent/pool/routing.h"
#include "agent/pool/session_registry.h"
#include "agent/records/harness.h"
#include "agent/rpc/rpc_connection.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"
#include "base/result.h"

namespace zephrin::agent {

struct LaunchRequest {
    std::optional<std::string> package_spec;
    std::optional<std::filesystem::path> directory;
    Harness harness = Harness::Codex;
};

// One running adapter, shared by the pool slot and every lease on it. When the last reference
// goes, the stop signal's channel closes and the adapter ends.
struct AdapterHandle {
    std::optional<std::string> package_spec;
    std::shared_ptr<RpcConnection> connection;
    std::shared_ptr<RoutingTable> routing;
    Sender<AsyncMutex::Unit> stop;
    bool steering = false;
    bool fork = false;
    Harness harness = Harness::Codex;
};

// The capabilities the handshake reads from an `initialize` reply.
struct AdapterCapabilities {
    bool steering = false;
    bool fork = false;
};
AdapterCapabilities read_capabilities(const nlohmann::json& reply, Harness harness);
// The `initialize` params this client announces.
nlohmann::json initialize_params();

// How long a started adapter may take to answer its handshake before it is ended and its start
// fails: the bound of the connection's other requests.
inline constexpr std::chrono::seconds kHandshakeBound{30};

// The adapters of one agent context: a slot per shared harness, and the private Orvik ones.
class AdapterPool {
public:
    AdapterPool(RuntimeCell& runtime, const Clock& clock, SessionRegistry& sessions,
                std::shared_ptr<HarnessLauncher> launcher, PoolTimings timings)
        : runtime_(runtime),
          clock_(clock),
          sessions_(sessions),
          launcher_(std::move(launcher)),
          timings_(timings) {}
    AdapterPool(const AdapterPool&) = delete;
    AdapterPool& operator=(const AdapterPool&) = delete;

    // Starts one new adapter and returns once it has completed its handshake, or failed.
    asio::awaitable<Result<std::shared_ptr<AdapterHandle>>> start_adapter(LaunchRequest request);
    // The pooled adapter of the chat's harness (started when missing, closed or outdated), or a
    // private one for Orvik.
    asio::awaitable<Result<std::shared_ptr<AdapterHandle>>> take_adapter(
        Harness harness, std::optional<std::filesystem::path> directory);
    // For a model change that needs a fresh adapter: installs `handle` in its harness's slot.
    asio::awaitable<void> install_pooled_adapter(std::shared_ptr<AdapterHandle> handle);
    // Ends every adapter this pool started (their tasks then wind down).
    void shutdown();
    bool shutting_down() const { return shutting_down_.load(); }
    // For tests: the handle in a harness's slot, if any (taken without waiting; none when busy).
    std::shared_ptr<AdapterHandle> pooled_adapter_for_testing(Harness harness);

    Result<AgentRuntime*> runtime() { return runtime_.get(); }
    const Clock& clock() const { return clock_; }
    SessionRegistry& sessions() { return sessions_; }
    const HarnessLauncher* launcher() const { return launcher_.get(); }
    const PoolTimings& timings() const { return timings_; }

private:
    struct Slot {
        AsyncMutex lock;
        std::shared_ptr<AdapterHandle> adapter;  // touched only while `lock` is held
    };
    using Outcome = Result<std::shared_ptr<AdapterHandle>>;
    Slot& slot_of(Harness h) { return slots_[static_cast<std::size_t>(h)]; }
    asio::awaitable<void> adapter_connection_task(LaunchRequest request,
                                                  std::shared_ptr<Channel<Outcome>> outcome);
    asio::awaitable<void> serve_adapter(std::shared_ptr<RpcConnection> conn, LaunchRequest request,
                                        std::shared_ptr<RoutingTable> routing,
                                        std::shared_ptr<Channel<Outcome>> outcome);

    RuntimeCell& runtime_;
    const Clock& clock_;
    SessionRegistry& sessions_;
    std::shared_ptr<HarnessLauncher> launcher_;
    PoolTimings timings_;
    std::array<Slot, 4> slots_;
    std::atomic<bool> shutting_down_{false};
    std::mutex started_mutex_;
    std::vector<std::weak_ptr<RpcConnection>> started_;
};

// One chat connection's subscription to one adapter.
class AdapterLease {
public:
    AdapterLease(AdapterPool& pool, std::shared_ptr<AdapterHandle> adapter);
    ~AdapterLease();
    AdapterLease(const AdapterLease&) = delete;
    AdapterLease& operator=(const AdapterLease&) = delete;

    const std::shared_ptr<AdapterHandle>& adapter() const { return adapter_; }
    const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

    // Makes this lease the session's holder (waits while another lease or a close holds it).
    asio::awaitable<Result<void>> open_session(SessionOwner& owner, std::string session_id);
    // Sends session/cancel and session/close; the permit goes back once the close is confirmed
    // or has timed out.
    void acp_cancel_and_close_session(const std::string& session_id);
    // Routes a further session (a sub-agent's) to this lease without ownership.
    void route_session(const std::string& session_id);
    bool has_open_session(const std::string& session_id) const {
        return open_sessions_.count(session_id) > 0;
    }

private:
    AdapterPool& pool_;
    std::shared_ptr<AdapterHandle> adapter_;
    std::shared_ptr<Inbox> inbox_;
    std::map<std::string, SessionPermit> open_sessions_;
    std::vector<std::string> routed_sessions_;
};

}  // namespace zephrin::agent
