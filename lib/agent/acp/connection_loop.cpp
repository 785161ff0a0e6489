#include "agent/acp/connection_state.h"
#include "base/redact.h"

namespace zephrin::agent::connection {

bool Connection::is_idle(const std::optional<InFlightPrompt>& in_flight) const {
    if (in_flight || !requests_.empty() || !steering_.empty() || !orvik_replies_.empty() ||
        background_busy())
        return false;
    if (const auto* orvik = current_.record.orvik_requests(); orvik && !orvik->empty())
        return false;
    if (queue_.paused)
        return true;
    for (const auto& p : queue_.prompts) {
        if (p.status.kind == PromptStatus::Kind::Queued)
            return false;
    }
    return true;
}

// "Connection lost", carrying why the adapter went away so the diagnosis can name it.
Error Connection::connection_lost() const {
    Error lost{std::string(texts::kConnectionLost)};
    if (auto reason = lease_->adapter()->connection->end_reason()) {
        return map_adapter_error(*reason).context(std::string(texts::kConnectionLost));
    }
    return lost;
}

// What one live period of the connection keeps between its waits.
struct Connection::LoopState {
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

asio::awaitable<Connection::Step> Connection::on_command(LoopState& l) {
    bool closed = false;
    std::optional<ChatCommand> command = commands_->try_receive(&closed);
    if (!command)
        co_return closed ? Step(LoopEnd::Closed) : Step();
    if (!std::holds_alternative<chat_command::RefreshModels>(*command))
        l.idle_since.reset();
    co_await serve_command(l.in_flight, std::move(*command));
    co_return Step();
}

asio::awaitable<Connection::Step> Connection::on_idle(LoopState&) {
    co_return Step(LoopEnd::Idle);
}

asio::awaitable<Connection::Step> Connection::on_steering(LoopState& l) {
    SteeringReply steering = std::move(steering_.front());
    steering_.erase(steering_.begin());
    RpcReply reply = *steering.reply->try_get();
    co_await handle_steering_reply(l.in_flight, steering.prompt, reply);
    co_return Step();
}

asio::awaitable<Connection::Step> Connection::on_inbox(LoopState&) {
    bool closed = false;
    std::optional<RoutedItem> item = lease_->inbox()->try_receive(&closed);
    if (!item)
        co_return closed ? Step(connection_lost()) : Step();
    handle_inbox_item(std::move(*item), true);
    co_return Step();
}

asio::awaitable<Connection::Step> Connection::on_reply(LoopState& l) {
    InFlightPrompt done = std::move(*l.in_flight);
    l.in_flight.reset();
    RpcReply reply = *done.reply->try_get();
    complete_prompt(std::move(done), reply);
    co_return Step();
}

asio::awaitable<Connection::Step> Connection::on_adapter_end(LoopState& l) {
    // What the adapter said before it went comes first: the partial answer is shown, and a prompt
    // it had begun to answer counts as delivered, not as lost.
    while (auto item = lease_->inbox()->try_receive())
        handle_inbox_item(std::move(*item), false);
    if (l.in_flight && run_.current == l.in_flight->key) {
        // The turn it was running ends here, interrupted: its reply can no longer come.
        run_.last = run_.current;
        run_.current.reset();
        run_.phase = RunPhase::Idle;
        run_.outcome = run_.delivery == RunDelivery::Accepted ? PromptOutcome::Failed
                                                              : PromptOutcome::Uncertain;
        l.in_flight.reset();
        cancel_pending_requests();
        publish_run_status();
        save_transcript_now_reporting();
        emit(chat_event::Busy{false});
    }
    co_return Step(connection_lost());
}

asio::awaitable<Connection::Step> Connection::on_close(LoopState&) {
    co_return Step(LoopEnd::Closed);
}

asio::awaitable<Connection::Step> Connection::on_refresh(LoopState& l) {
    models_.begin(clock().now());
    l.discovery = std::make_shared<DiscoverySlot>(l.waker);
    Result<AgentRuntime*> rt = context_->runtime();
    if (!rt.ok()) {
        l.discovery->finish(rt.error());
    } else {
        start_discovery((*rt)->blocking_pool(), l.discovery, l.discover, chat_.harness,
                        chat_.directory);
    }
    co_return Step();
}

asio::awaitable<Connection::Step> Connection::on_models(LoopState& l) {
    Result<json> result = std::move(*l.discovered);
    l.discovered.reset();
    l.discovery.reset();
    models_.end(clock().now());
    const bool orvik = chat_.harness == Harness::Orvik;
    if (result.ok()) {
        model_catalog_ = std::move(*result);
        models_published_ = true;
        emit(chat_event::Models{build_model_list(model_catalog_, current_.config_options, orvik)});
    } else {
        const std::string line =
            redact_secrets(model_refresh_failure_line(chat_.harness, result.error()));
        std::fprintf(stderr, "%s\n", line.c_str());
        // The chat waits for its first model list before it sends anything. When discovery
        // cannot give one, the session's own models are that list, so the chat can send with
        // them; with no model at all it cannot send, and the user must see why where they type,
        // not only on standard error. A refresh that fails beside a known list stays quiet.
        json fallback = build_model_list(model_catalog_, current_.config_options, orvik);
        const bool none = fallback.empty();
        if (!models_published_) {
            models_published_ = true;
            emit(chat_event::Models{std::move(fallback)});
        }
        if (none)
            emit(chat_event::Error{line});
    }
    co_return Step();
}

asio::awaitable<Connection::Step> Connection::on_save(LoopState&) {
    save_transcript_debounced();
    co_return Step();
}

// Orvik: the first prompt request whose reply is in, after the updates that came before it.
asio::awaitable<Connection::Step> Connection::on_turn_end(LoopState&) {
    while (auto item = lease_->inbox()->try_receive())
        handle_inbox_item(std::move(*item), false);
    for (auto it = orvik_replies_.begin(); it != orvik_replies_.end(); ++it) {
        std::optional<RpcReply> reply = it->reply->try_get();
        if (!reply)
            continue;
        OrvikReply done = std::move(*it);
        orvik_replies_.erase(it);
        handle_turn_end(*reply, done.prompt);
        break;
    }
    co_return Step();
}

// Sends the next queued prompt when nothing else is on its way.
asio::awaitable<void> Connection::start_next_prompt(LoopState& l) {
    std::optional<std::uint64_t> ready;
    for (const auto& p : queue_.prompts) {
        if (p.status.kind == PromptStatus::Kind::Queued) {
            ready = p.prompt.id;
            break;
        }
    }
    if (!l.in_flight && steering_.empty() && orvik_replies_.empty() && ready && !queue_.paused) {
        l.in_flight = co_await submit_queued_prompt(*ready);
        co_await flush();
    }
}

// Marks which sources are ready now, arming the waker on those that are not.
void Connection::poll_sources(LoopState& l, const std::optional<SteadyTime>& idle_deadline,
                              const std::optional<SteadyTime>& refresh_at,
                              const std::optional<SteadyTime>& save_at, bool (&ready)[kSources]) {
    auto conn = lease_->adapter()->connection;
    ready[Command] = commands_->arm(l.waker);
    ready[Inbox] = lease_->inbox()->arm(l.waker);
    ready[Close] = close_->arm(l.waker);
    ready[AdapterEnd] = conn->arm_closed(l.waker);
    if (l.in_flight) {
        if (l.armed_reply != l.in_flight->reply) {
            l.armed_reply = l.in_flight->reply;
            l.in_flight->reply->on_ready([waker = l.waker] { waker->notify(); });
        }
        ready[Reply] = l.in_flight->reply->try_get().has_value();
    }
    if (!steering_.empty()) {
        if (l.armed_steering != steering_.front().reply) {
            l.armed_steering = steering_.front().reply;
            steering_.front().reply->on_ready([waker = l.waker] { waker->notify(); });
        }
        ready[Steering] = steering_.front().reply->try_get().has_value();
    }
    std::erase_if(l.armed_orvik, [&](const std::shared_ptr<PendingReply>& armed) {
        return std::none_of(orvik_replies_.begin(), orvik_replies_.end(),
                            [&](const OrvikReply& r) { return r.reply == armed; });
    });
    for (const OrvikReply& r : orvik_replies_) {
        if (std::find(l.armed_orvik.begin(), l.armed_orvik.end(), r.reply) == l.armed_orvik.end()) {
            l.armed_orvik.push_back(r.reply);
            r.reply->on_ready([waker = l.waker] { waker->notify(); });
        }
        ready[TurnEnd] = ready[TurnEnd] || r.reply->try_get().has_value();
    }
    SteadyTime now = clock().now();
    ready[Idle] = idle_deadline && now >= *idle_deadline;
    ready[Refresh] = refresh_at && now >= *refresh_at;
    ready[Save] = save_at && now >= *save_at;
    if (l.discovery && !l.discovered)
        l.discovered = l.discovery->take();
    // Past its bound the discovery counts as failed; dropping its slot then ends its process.
    if (l.discovery && !l.discovered) {
        std::optional<SteadyTime> give_up = models_.give_up_at();
        if (give_up && now >= *give_up)
            l.discovered = Result<json>(Error(kDiscoveryTimedOut));
    }
    ready[Models] = l.discovered.has_value();
}

asio::awaitable<Result<LoopEnd>> Connection::handle_session_update(
    std::optional<ChatCommand> first) {
    using SourceHandler = asio::awaitable<Step> (Connection::*)(LoopState&);
    static constexpr SourceHandler kHandlers[kSources] = {
        &Connection::on_command, &Connection::on_idle,    &Connection::on_steering,
        &Connection::on_inbox,   &Connection::on_reply,   &Connection::on_adapter_end,
        &Connection::on_close,   &Connection::on_refresh, &Connection::on_models,
        &Connection::on_save,    &Connection::on_turn_end};
    LoopState l;
    std::mt19937 rng{std::random_device{}()};
    if (first) {
        co_await serve_command(l.in_flight, std::move(*first));
        co_await flush();
    }
    bool first_pass = true;
    models_.abandon();
    for (;;) {
        if (!attached_)
            co_return LoopEnd::Closed;
        if (!first_pass) {
            co_await serve_session_list_waiters();
            co_await start_next_prompt(l);
        }
        first_pass = false;
        std::optional<SteadyTime> idle_deadline;
        if (is_idle(l.in_flight)) {
            if (!l.idle_since)
                l.idle_since = clock().now();
            idle_deadline = *l.idle_since + context_->chat_idle();
        } else {
            l.idle_since.reset();
        }

        // Wait until one of the sources is ready, then serve one, starting at a random source.
        l.discover = models_.requested() ? context_->model_discovery() : ModelDiscovery();
        std::optional<SteadyTime> refresh_at = l.discover ? models_.deadline() : std::nullopt;
        std::optional<SteadyTime> wake_at = idle_deadline;
        if (refresh_at && (!wake_at || *refresh_at < *wake_at))
            wake_at = refresh_at;
        std::optional<SteadyTime> save_at = saves_.due();
        if (save_at && (!wake_at || *save_at < *wake_at))
            wake_at = save_at;
        std::optional<SteadyTime> give_up_at = l.discovery ? models_.give_up_at() : std::nullopt;
        if (give_up_at && (!wake_at || *give_up_at < *wake_at))
            wake_at = give_up_at;
        std::optional<Source> winner;
        for (;;) {
            bool ready[kSources] = {};
            poll_sources(l, idle_deadline, refresh_at, save_at, ready);
            int start = static_cast<int>(rng() % kSources);
            for (int k = 0; k < kSources && !winner; ++k) {
                int i = (start + k) % kSources;
                if (ready[i])
                    winner = static_cast<Source>(i);
            }
            if (winner)
                break;
            co_await l.waker->wait_until(wake_at, clock());
        }

        Step step = co_await (this->*kHandlers[*winner])(l);
        if (step)
            co_return std::move(*step);
        co_await flush();
    }
}

}  // namespace zephrin::agent::connection
