#include "agent/pool/adapter_pool.h"

#include <algorithm>
#include <array>
#include <asio/this_coro.hpp>

#include "agent/pool/diagnosis.h"
#include "agent/pool/launcher.h"
#include "agent/rpc/texts.h"
#include "agent/runtime/runtime.h"
#include "base/log.h"

namespace zephrin::agent {

using nlohmann::json;
using Unit = AsyncMutex::Unit;

namespace {
constexpr const char* kLog = "zephrin::agent::pool";

bool is_true_at(const json& root, std::initializer_list<const char*> path) {
    const json* cur = &root;
    for (const char* key : path) {
        if (!cur->is_object())
            return false;
        auto it = cur->find(key);
        if (it == cur->end())
            return false;
        cur = &*it;
    }
    return cur->is_boolean() && cur->get<bool>();
}

const json* member_at(const json& root, std::initializer_list<const char*> path) {
    const json* cur = &root;
    for (const char* key : path) {
        if (!cur->is_object())
            return nullptr;
        auto it = cur->find(key);
        if (it == cur->end())
            return nullptr;
        cur = &*it;
    }
    return cur;
}

}  // namespace

// Serves the adapter after its handshake until it ends, is stopped, or is idle at two checks
// in a row.
asio::awaitable<void> AdapterPool::serve_adapter(std::shared_ptr<RpcConnection> conn,
                                                 LaunchRequest request,
                                                 std::shared_ptr<RoutingTable> routing,
                                                 std::shared_ptr<Channel<Outcome>> outcome) {
    // Arguments are named: g++ 12 may destroy temporaries of a co_await expression twice.
    std::string method = "initialize";
    json params = initialize_params();
    // An adapter that reads and never answers (its own back end silent) would otherwise hold the
    // harness's slot, and every chat waiting on it, at "connecting" for good. Returning ends it.
    std::optional<AnswerDeadline> bound = AnswerDeadline{clock_.now() + kHandshakeBound, &clock_};
    Result<json> reply = co_await acp_request(conn, method, params, bound);
    if (!reply.ok()) {
        Error failed = std::move(reply).error();
        if (failed.root_message() == kNoAnswerInTime)
            failed = Error(std::string(harness_display_name(request.harness)) + " did not answer");
        outcome->try_send_value(Outcome(std::move(failed)));
        co_return;
    }
    AdapterCapabilities caps = read_capabilities(*reply, request.harness);
    auto stop = Channel<Unit>::make();
    std::weak_ptr<AdapterHandle> self;
    {
        auto handle = std::make_shared<AdapterHandle>();
        handle->package_spec = request.package_spec;
        handle->connection = conn;
        handle->routing = routing;
        handle->stop = Sender<Unit>(stop);
        handle->steering = caps.steering;
        handle->fork = caps.fork;
        handle->harness = request.harness;
        self = handle;
        Outcome out(std::move(handle));
        // When the starter stopped waiting, the handle is dropped here and the stop signal closes.
        outcome->try_send(out);
    }
    bool idle_mark = false;
    auto executor = co_await asio::this_coro::executor;
    (void)executor;
    for (;;) {
        auto waker = std::make_shared<Waker>();
        SteadyTime deadline = clock_.now() + timings_.idle_interval;
        for (;;) {
            if (conn->closed())
                co_return;
            bool closed = false;
            if (stop->try_receive(&closed) || closed)
                co_return;
            if (conn->arm_closed(waker) || stop->arm(waker))
                continue;
            bool woken = co_await waker->wait_until(deadline, clock_);
            if (!woken && clock_.now() >= deadline)
                break;
        }
        routing->expire_held(clock_.now());
        // Idle check, under the slot's lock so a chat taking the adapter meanwhile keeps it.
        Slot& slot = slot_of(request.harness);
        AsyncMutex::Guard guard = co_await slot.lock.lock();
        bool idle;
        if (slot.adapter && slot.adapter == self.lock()) {
            // Only the slot refers to it.
            idle = slot.adapter.use_count() == 1;
        } else {
            idle = self.expired();
        }
        if (idle && idle_mark) {
            if (slot.adapter && slot.adapter == self.lock())
                slot.adapter.reset();
            co_return;
        }
        idle_mark = idle;
    }
}

asio::awaitable<void> AdapterPool::adapter_connection_task(
    LaunchRequest request, std::shared_ptr<Channel<Outcome>> outcome) {
    auto routing = std::make_shared<RoutingTable>(clock_);
    Result<AgentRuntime*> rt = runtime_.get();
    if (!rt.ok()) {
        outcome->try_send_value(Outcome(std::move(rt).error()));
        co_return;
    }
    // Named locals: g++ 12 mishandles lambda temporaries inside co_await expressions.
    Harness harness = request.harness;
    auto directory = std::make_shared<std::optional<std::filesystem::path>>(request.directory);
    std::shared_ptr<HarnessLauncher> launcher = launcher_;
    auto compute = [launcher, harness, directory] {
        return run_cli_in_directory(*launcher, harness, *directory);
    };
    Result<LaunchCommand> command = co_await (*rt)->run_blocking(compute);
    if (!command.ok()) {
        outcome->try_send_value(Outcome(std::move(command).error()));
        co_return;
    }
    RpcHandlers handlers;
    std::weak_ptr<RoutingTable> weak_routing = routing;
    handlers.notification = [weak_routing](const std::string& method, const json& params) {
        if (auto r = weak_routing.lock())
            r->pool_route_notification(method, params);
    };
    handlers.request = [weak_routing](const std::string& method, const json& params,
                                      std::shared_ptr<Responder> responder) {
        if (auto r = weak_routing.lock())
            r->pool_route_request(method, params, std::move(responder));
    };
    auto executor = co_await asio::this_coro::executor;
    auto conn = RpcConnection::spawn(*command, executor, std::move(handlers), clock_);
    if (!conn.ok()) {
        outcome->try_send_value(Outcome(std::move(conn).error()));
        co_return;
    }
    bool shut_down = false;
    {
        std::lock_guard lock(started_mutex_);
        std::erase_if(started_, [](const auto& c) { return c.expired(); });
        shut_down = shutting_down_.load();
        if (!shut_down)
            started_.push_back(*conn);
    }
    // The pool shut down while this adapter's command was being made (a spare started just
    // before quit): it ends now rather than outliving the pool, its handshake failing at once.
    if (shut_down)
        (*conn)->close();
    co_await serve_adapter(*conn, request, routing, outcome);
    (*conn)->close();
    if (!(*conn)->closed())
        co_await (*conn)->wait_closed();
    if (auto reason = (*conn)->end_reason()) {
        // Reaches the starter only when nothing was reported before.
        outcome->try_send_value(Outcome(map_adapter_error(*reason)));
    }
    outcome->close();
}

void AdapterPool::shutdown() {
    std::vector<std::weak_ptr<RpcConnection>> started;
    {
        // Under the lock: an adapter registering now either is in the list taken here or sees
        // that the pool is shutting down.
        std::lock_guard lock(started_mutex_);
        shutting_down_.store(true);
        started.swap(started_);
    }
    for (const auto& weak : started) {
        if (auto conn = weak.lock())
            conn->close();
    }
}

std::shared_ptr<AdapterHandle> AdapterPool::pooled_adapter_for_testing(Harness harness) {
    Slot& slot = slot_of(harness);
    auto guard = slot.lock.try_lock();
    if (!guard)
        return nullptr;
    return slot.adapter;
}

json initialize_params() {
    json params = json::object();
    params["protocolVersion"] = 1;
    params["clientInfo"] = json::object();
    params["clientInfo"]["name"] = "zephrin";
    params["clientInfo"]["version"] = "0.1.0";
    json caps = json::object();
    caps["fs"] = json::object();
    caps["fs"]["readTextFile"] = false;
    caps["fs"]["writeTextFile"] = false;
    caps["terminal"] = false;
    caps["elicitation"] = json::object();
    caps["elicitation"]["form"] = json::object();
    caps["session"] = json::object();
    caps["session"]["configOptions"] = json::object();
    caps["session"]["configOptions"]["boolean"] = json::object();
    caps["session"]["compaction"] = json::object();
    caps["session"]["notices"] = json::object();
    caps["subagents"] = json::object();
    json meta = json::object();
    meta["terminal_output_delta"] = true;
    meta["rezararez"] = json::object();
    meta["rezararez"]["air"] = json::object();
    meta["rezararez"]["air"]["version"] = 1;
    meta["rezararez"]["air"]["capabilities"] = json::array({"asyncTasks", "sessionFailure"});
    caps["_meta"] = std::move(meta);
    params["clientCapabilities"] = std::move(caps);
    return params;
}

AdapterCapabilities read_capabilities(const json& reply, Harness harness) {
    AdapterCapabilities caps;
    if (harness == Harness::Orvik) {
        caps.steering = is_true_at(reply, {"agentCapabilities", "_meta", "orvik", "steering"});
    } else {
        caps.steering = is_true_at(reply, {"_meta", "steering", "supported"});
    }
    const json* fork = member_at(reply, {"agentCapabilities", "sessionCapabilities", "fork"});
    caps.fork = fork && (fork->is_object() || (fork->is_boolean() && fork->get<bool>()));
    return caps;
}

asio::awaitable<Result<std::shared_ptr<AdapterHandle>>> AdapterPool::start_adapter(
    LaunchRequest request) {
    Result<AgentRuntime*> rt = runtime_.get();
    if (!rt.ok())
        co_return std::move(rt).error();
    auto outcome = Channel<Outcome>::make(1);
    (*rt)->spawn(adapter_connection_task(std::move(request), outcome));
    std::optional<Outcome> got = co_await outcome->receive();
    // Whatever the task offers later is dropped.
    outcome->close_and_drain();
    if (!got)
        co_return Error(std::string(texts::kConnectionLost));
    co_return std::move(*got);
}

asio::awaitable<Result<std::shared_ptr<AdapterHandle>>> AdapterPool::take_adapter(
    Harness harness, std::optional<std::filesystem::path> directory) {
    std::optional<std::string> spec = launcher_->adapter_package_spec(harness);
    if (harness == Harness::Orvik) {
        LaunchRequest request{std::nullopt, directory, harness};
        co_return co_await start_adapter(request);
    }
    Slot& slot = slot_of(harness);
    AsyncMutex::Guard guard = co_await slot.lock.lock();
    if (slot.adapter && !slot.adapter->connection->closed() && slot.adapter->package_spec == spec) {
        co_return slot.adapter;
    }
    LaunchRequest request{spec, std::nullopt, harness};
    auto started = co_await start_adapter(request);
    if (!started.ok())
        co_return started;
    slot.adapter = *started;
    co_return started;
}

asio::awaitable<void> AdapterPool::install_pooled_adapter(std::shared_ptr<AdapterHandle> handle) {
    if (handle->harness == Harness::Orvik)
        co_return;
    Slot& slot = slot_of(handle->harness);
    AsyncMutex::Guard guard = co_await slot.lock.lock();
    slot.adapter = std::move(handle);
}

// ---- AdapterLease ----

AdapterLease::AdapterLease(AdapterPool& pool, std::shared_ptr<AdapterHandle> adapter)
    : pool_(pool), adapter_(std::move(adapter)), inbox_(Inbox::make()) {
    adapter_->routing->subscribe(inbox_);
}

AdapterLease::~AdapterLease() {
    std::vector<std::string> open;
    for (const auto& [id, permit] : open_sessions_)
        open.push_back(id);
    for (const auto& id : open)
        acp_cancel_and_close_session(id);
    for (const auto& id : routed_sessions_)
        adapter_->routing->unroute_if(id, inbox_);
    inbox_->close_and_drain();
}

void AdapterLease::route_session(const std::string& session_id) {
    if (std::find(routed_sessions_.begin(), routed_sessions_.end(), session_id) !=
        routed_sessions_.end())
        return;
    adapter_->routing->route(session_id, inbox_);
    routed_sessions_.push_back(session_id);
}

asio::awaitable<Result<void>> AdapterLease::open_session(SessionOwner& owner,
                                                         std::string session_id) {
    auto claimed = owner.claim(session_id);
    if (!claimed.ok())
        co_return std::move(claimed).error();
    if (open_sessions_.count(session_id))
        co_return Result<void>();
    std::shared_ptr<SessionLock> lock = std::move(claimed).value();
    AsyncMutex::Guard guard = co_await lock->lock();
    auto again = owner.claim(session_id);
    if (!again.ok())
        co_return std::move(again).error();
    {
        std::lock_guard table_lock(adapter_->routing->mutex());
        if (adapter_->routing->is_unconfirmed_locked(session_id)) {
            co_return Error(std::string(texts::kUnconfirmedClose));
        }
        adapter_->routing->route_locked(session_id, inbox_);
    }
    open_sessions_[session_id] = SessionPermit{std::move(lock), std::move(guard)};
    co_return Result<void>();
}

namespace {
asio::awaitable<void> await_session_close(AdapterPool& pool, std::shared_ptr<PendingReply> reply,
                                          std::string session_id, SessionPermit permit,
                                          std::shared_ptr<AdapterHandle> adapter) {
    const Clock& clock = pool.clock();
    SteadyTime deadline = clock.now() + pool.timings().close_timeout;
    auto got = co_await reply->wait(deadline, clock);
    bool confirmed = false;
    if (got) {
        if (std::holds_alternative<json>(*got)) {
            confirmed = true;
        } else if (std::get<RpcError>(*got).code == kRpcMethodNotFound) {
            confirmed = true;
        }
    }
    {
        std::lock_guard table_lock(adapter->routing->mutex());
        if (!confirmed) {
            // Adapters ended by the pool's own shutdown cannot confirm anything.
            if (!pool.shutting_down())
                log::warn(kLog, "the close of session {} was not confirmed", session_id);
            // Marked on the adapter under its table lock; the registry's lock is taken inside it.
            adapter->routing->mark_unconfirmed_locked(session_id);
            pool.sessions().mark_unconfirmed(adapter->harness, session_id, adapter);
        }
        adapter->routing->forget_locked(session_id);
    }
    permit.guard.release();
}
}  // namespace

void AdapterLease::acp_cancel_and_close_session(const std::string& session_id) {
    auto it = open_sessions_.find(session_id);
    if (it == open_sessions_.end())
        return;
    SessionPermit permit = std::move(it->second);
    open_sessions_.erase(it);
    json params = json::object();
    params["sessionId"] = session_id;
    (void)adapter_->connection->notify("session/cancel", params);
    auto reply = adapter_->connection->send_request("session/close", params);
    Result<AgentRuntime*> rt = pool_.runtime();
    if (!rt.ok())
        return;  // the permit goes back with `permit`
    (*rt)->spawn(
        await_session_close(pool_, std::move(reply), session_id, std::move(permit), adapter_));
}

}  // namespace zephrin::agent
