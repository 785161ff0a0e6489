#include "agent/acp/connection_state.h"

namespace zephrin::agent::connection {

bool is_idle(const ConnectionState& s, const std::optional<InFlightPrompt>& in_flight) {
    if (in_flight || !s.requests.empty() || !s.steering.empty() || !s.orvik_replies.empty() ||
        s.background_busy())
        return false;
    if (const auto* orvik = s.current.record.orvik_requests(); orvik && !orvik->empty())
        return false;
    if (s.queue.paused)
        return true;
    for (const auto& p : s.queue.prompts) {
        if (p.status.kind == PromptStatus::Kind::Queued)
            return false;
    }
    return true;
}

// "Connection lost", carrying why the adapter went away so the diagnosis can name it.
Error connection_lost(const ConnectionState& s) {
    Error lost{std::string(texts::kConnectionLost)};
    if (auto reason = s.lease->adapter()->connection->end_reason()) {
        return map_adapter_error(*reason).context(std::string(texts::kConnectionLost));
    }
    return lost;
}

namespace {

// What one live period of the connection keeps between its waits.
struct LoopState {
    std::optional<InFlightPrompt> in_flight;
    std::optional<SteadyTime> idle_since;
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    // The replies the waker is registered with. Held, not just their addresses: a later reply
    // allocated where a finished one lived would otherwise look registered and never wake us.
    std::shared_ptr<PendingReply> armed_reply;
    std::shared_ptr<PendingReply> armed_steering;
    std::vector<std::shared_ptr<PendingReply>> armed_orvik;
    // The catalog discovery running on the blocking pool, and its result once it is in.
    std::shared_ptr<DiscoverySlot> discovery;
    std::optional<Result<json>> discovered;
    ModelDiscovery discover;
};

// What a handler tells the loop: nothing to go on with the next wait, or how the loop ends.
using Step = std::optional<Result<LoopEnd>>;

// The sources the loop waits on, each with one handler below.
enum Source {
    Command,
    Idle,
    Steering,
    Inbox,
    Reply,
    AdapterEnd,
    Close,
    Refresh,
    Models,
    Save,
    TurnEnd,
    kSources
};

asio::awaitable<Step> on_command(ConnectionState& s, LoopState& l) {
    bool closed = false;
    std::optional<ChatCommand> command = s.commands->try_receive(&closed);
    if (!command)
        co_return closed ? Step(LoopEnd::Closed) : Step();
    if (!std::holds_alternative<chat_command::RefreshModels>(*command))
        l.idle_since.reset();
    co_await serve_command(s, l.in_flight, std::move(*command));
    co_return Step();
}

asio::awaitable<Step> on_idle(ConnectionState&, LoopState&) {
    co_return Step(LoopEnd::Idle);
}

asio::awaitable<Step> on_steering(ConnectionState& s, LoopState& l) {
    SteeringReply steering = std::move(s.steering.front());
    s.steering.erase(s.steering.begin());
    RpcReply reply = *steering.reply->try_get();
    co_await handle_steering_reply(s, l.in_flight, steering.prompt, reply);
    co_return Step();
}

asio::awaitable<Step> on_inbox(ConnectionState& s, LoopState&) {
    bool closed = false;
    std::optional<RoutedItem> item = s.lease->inbox()->try_receive(&closed);
    if (!item)
        co_return closed ? Step(connection_lost(s)) : Step();
    handle_inbox_item(s, std::move(*item), true);
    co_return Step();
}

asio::awaitable<Step> on_reply(ConnectionState& s, LoopState& l) {
    InFlightPrompt done = std::move(*l.in_flight);
    l.in_flight.reset();
    RpcReply reply = *done.reply->try_get();
    complete_prompt(s, std::move(done), reply);
    co_return Step();
}

asio::awaitable<Step> on_adapter_end(ConnectionState& s, LoopState&) {
    co_return Step(connection_lost(s));
}

asio::awaitable<Step> on_close(ConnectionState&, LoopState&) {
    co_return Step(LoopEnd::Closed);
}

asio::awaitable<Step> on_refresh(ConnectionState& s, LoopState& l) {
    s.models.begin(s.clock().now());
    l.discovery = std::make_shared<DiscoverySlot>(l.waker);
    Result<AgentRuntime*> rt = s.context->runtime();
    if (!rt.ok()) {
        l.discovery->finish(rt.error());
    } else {
        start_discovery((*rt)->blocking_pool(), l.discovery, l.discover, s.chat.harness,
                        s.chat.directory);
    }
    co_return Step();
}

asio::awaitable<Step> on_models(ConnectionState& s, LoopState& l) {
    Result<json> result = std::move(*l.discovered);
    l.discovered.reset();
    l.discovery.reset();
    s.models.end(s.clock().now());
    if (result.ok()) {
        s.model_catalog = std::move(*result);
        emit(s, chat_event::Models{build_model_list(s.model_catalog, s.current.config_options,
                                                    s.chat.harness == Harness::Orvik)});
    } else {
        const std::string line = model_refresh_failure_line(s.chat.harness, result.error());
        std::fprintf(stderr, "%s\n", line.c_str());
        // With no model at all the chat cannot send: the user must see why where they type,
        // not only on standard error. A refresh that fails beside a known list stays quiet.
        if (build_model_list(s.model_catalog, s.current.config_options,
                             s.chat.harness == Harness::Orvik)
                .empty())
            emit(s, chat_event::Error{line});
    }
    co_return Step();
}

asio::awaitable<Step> on_save(ConnectionState& s, LoopState&) {
    save_transcript_debounced(s);
    co_return Step();
}

// Orvik: the first prompt request whose reply is in, after the updates that came before it.
asio::awaitable<Step> on_turn_end(ConnectionState& s, LoopState&) {
    while (auto item = s.lease->inbox()->try_receive())
        handle_inbox_item(s, std::move(*item), false);
    for (auto it = s.orvik_replies.begin(); it != s.orvik_replies.end(); ++it) {
        std::optional<RpcReply> reply = it->reply->try_get();
        if (!reply)
            continue;
        OrvikReply done = std::move(*it);
        s.orvik_replies.erase(it);
        handle_turn_end(s, *reply, done.prompt);
        break;
    }
    co_return Step();
}

using SourceHandler = asio::awaitable<Step> (*)(ConnectionState&, LoopState&);
constexpr SourceHandler kHandlers[kSources] = {on_command, on_idle,        on_steering, on_inbox,
                                               on_reply,   on_adapter_end, on_close,    on_refresh,
                                               on_models,  on_save,        on_turn_end};

// Sends the next queued prompt when nothing else is on its way.
asio::awaitable<void> start_next_prompt(ConnectionState& s, LoopState& l) {
    std::optional<std::uint64_t> ready;
    for (const auto& p : s.queue.prompts) {
        if (p.status.kind == PromptStatus::Kind::Queued) {
            ready = p.prompt.id;
            break;
        }
    }
    if (!l.in_flight && s.steering.empty() && s.orvik_replies.empty() && ready && !s.queue.paused) {
        l.in_flight = co_await submit_queued_prompt(s, *ready);
        co_await flush(s);
    }
}

// Marks which sources are ready now, arming the waker on those that are not.
void poll_sources(ConnectionState& s, LoopState& l, const std::optional<SteadyTime>& idle_deadline,
                  const std::optional<SteadyTime>& refresh_at,
                  const std::optional<SteadyTime>& save_at, bool (&ready)[kSources]) {
    auto conn = s.lease->adapter()->connection;
    ready[Command] = s.commands->arm(l.waker);
    ready[Inbox] = s.lease->inbox()->arm(l.waker);
    ready[Close] = s.close->arm(l.waker);
    ready[AdapterEnd] = conn->arm_closed(l.waker);
    if (l.in_flight) {
        if (l.armed_reply != l.in_flight->reply) {
            l.armed_reply = l.in_flight->reply;
            l.in_flight->reply->on_ready([waker = l.waker] { waker->notify(); });
        }
        ready[Reply] = l.in_flight->reply->try_get().has_value();
    }
    if (!s.steering.empty()) {
        if (l.armed_steering != s.steering.front().reply) {
            l.armed_steering = s.steering.front().reply;
            s.steering.front().reply->on_ready([waker = l.waker] { waker->notify(); });
        }
        ready[Steering] = s.steering.front().reply->try_get().has_value();
    }
    std::erase_if(l.armed_orvik, [&](const std::shared_ptr<PendingReply>& armed) {
        return std::none_of(s.orvik_replies.begin(), s.orvik_replies.end(),
                            [&](const OrvikReply& r) { return r.reply == armed; });
    });
    for (const OrvikReply& r : s.orvik_replies) {
        if (std::find(l.armed_orvik.begin(), l.armed_orvik.end(), r.reply) == l.armed_orvik.end()) {
            l.armed_orvik.push_back(r.reply);
            r.reply->on_ready([waker = l.waker] { waker->notify(); });
        }
        ready[TurnEnd] = ready[TurnEnd] || r.reply->try_get().has_value();
    }
    SteadyTime now = s.clock().now();
    ready[Idle] = idle_deadline && now >= *idle_deadline;
    ready[Refresh] = refresh_at && now >= *refresh_at;
    ready[Save] = save_at && now >= *save_at;
    if (l.discovery && !l.discovered)
        l.discovered = l.discovery->take();
    ready[Models] = l.discovered.has_value();
}

}  // namespace

asio::awaitable<Result<LoopEnd>> handle_session_update(ConnectionState& s,
                                                       std::optional<ChatCommand> first) {
    LoopState l;
    std::mt19937 rng{std::random_device{}()};
    if (first) {
        co_await serve_command(s, l.in_flight, std::move(*first));
        co_await flush(s);
    }
    bool first_pass = true;
    s.models.abandon();
    for (;;) {
        if (!s.attached)
            co_return LoopEnd::Closed;
        if (!first_pass) {
            co_await serve_session_list_waiters(s);
            co_await start_next_prompt(s, l);
        }
        first_pass = false;
        std::optional<SteadyTime> idle_deadline;
        if (is_idle(s, l.in_flight)) {
            if (!l.idle_since)
                l.idle_since = s.clock().now();
            idle_deadline = *l.idle_since + s.context->chat_idle();
        } else {
            l.idle_since.reset();
        }

        // Wait until one of the sources is ready, then serve one, starting at a random source.
        l.discover = s.models.requested() ? s.context->model_discovery() : ModelDiscovery();
        std::optional<SteadyTime> refresh_at = l.discover ? s.models.deadline() : std::nullopt;
        std::optional<SteadyTime> wake_at = idle_deadline;
        if (refresh_at && (!wake_at || *refresh_at < *wake_at))
            wake_at = refresh_at;
        std::optional<SteadyTime> save_at = s.saves.due();
        if (save_at && (!wake_at || *save_at < *wake_at))
            wake_at = save_at;
        std::optional<Source> winner;
        for (;;) {
            bool ready[kSources] = {};
            poll_sources(s, l, idle_deadline, refresh_at, save_at, ready);
            int start = static_cast<int>(rng() % kSources);
            for (int k = 0; k < kSources && !winner; ++k) {
                int i = (start + k) % kSources;
                if (ready[i])
                    winner = static_cast<Source>(i);
            }
            if (winner)
                break;
            co_await l.waker->wait_until(wake_at, s.clock());
        }

        Step step = co_await kHandlers[*winner](s, l);
        if (step)
            co_return std::move(*step);
        co_await flush(s);
    }
}

}  // namespace zephrin::agent::connection
