#include "agent_glue/event_relay.h"

#include <atomic>
#include <optional>
#include <vector>

#include "agent/acp/agent_context.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"

namespace zephrin::agent_glue {

// Shared by the pump task, the posted jobs and the relay; `sender` is touched only on the main
// thread, and only while `live` is set.
struct EventRelay::Delivery {
    std::weak_ptr<agent::ThreadPoster> poster;
    std::optional<gui::Sender<agent::ChatEvent>> sender;
    std::atomic<bool> live{true};
    // One permit per batch the main thread took; closed when the relay goes.
    std::shared_ptr<agent::Channel<agent::AsyncMutex::Unit>> done =
        agent::Channel<agent::AsyncMutex::Unit>::make();
};

namespace {

using Delivery = EventRelay::Delivery;

void hand_over(Delivery& delivery, std::vector<agent::ChatEvent>& batch, bool ended) {
    if (!delivery.live.load() || !delivery.sender)
        return;
    for (agent::ChatEvent& event : batch)
        delivery.sender->try_send(std::move(event));
    if (ended)
        delivery.sender.reset();
}

// The next event, or none once the stream has ended. Waits on the relay too: a relay dropped
// while its stream stays open and quiet ends its pump at once, rather than whenever the stream
// next speaks or ends, so the pump never holds the runtime's drain at close.
asio::awaitable<std::optional<agent::ChatEvent>> next_event(
    const std::shared_ptr<agent::Channel<agent::ChatEvent>>& events, const Delivery& delivery,
    bool& relay_gone) {
    auto waker = std::make_shared<agent::Waker>();
    for (;;) {
        bool closed = false;
        if (auto event = events->try_receive(&closed))
            co_return event;
        if (closed)
            co_return std::nullopt;
        if (delivery.done->closed()) {
            relay_gone = true;
            co_return std::nullopt;
        }
        if (!events->arm(waker) && !delivery.done->arm(waker))
            co_await waker->wait_until(std::nullopt);
    }
}

asio::awaitable<void> pump(std::shared_ptr<agent::Channel<agent::ChatEvent>> events,
                           std::shared_ptr<Delivery> delivery) {
    for (;;) {
        bool relay_gone = false;
        std::optional<agent::ChatEvent> first = co_await next_event(events, *delivery, relay_gone);
        if (relay_gone)
            co_return;
        auto batch = std::make_shared<std::vector<agent::ChatEvent>>();
        bool ended = !first;
        if (first) {
            batch->push_back(std::move(*first));
            bool closed = false;
            while (auto next = events->try_receive(&closed))
                batch->push_back(std::move(*next));
        }
        std::shared_ptr<agent::ThreadPoster> poster = delivery->poster.lock();
        if (!poster)
            co_return;
        poster->post([delivery, batch, ended] {
            hand_over(*delivery, *batch, ended);
            delivery->done->try_send_value(agent::AsyncMutex::Unit{});
        });
        if (ended)
            co_return;
        if (!co_await delivery->done->receive())
            co_return;
    }
}

}  // namespace

std::pair<std::unique_ptr<EventRelay>, gui::Receiver<agent::ChatEvent>> EventRelay::start(
    agent::AgentContext& context, std::shared_ptr<agent::Channel<agent::ChatEvent>> events,
    std::shared_ptr<agent::ThreadPoster> poster) {
    auto [sender, receiver] = gui::unbounded_channel<agent::ChatEvent>();
    auto delivery = std::make_shared<Delivery>();
    delivery->poster = poster;
    delivery->sender.emplace(std::move(sender));
    zephrin::Result<agent::AgentRuntime*> runtime = context.runtime();
    if (!runtime.ok()) {
        // The connection already reported that it could not start; hand that over directly.
        std::vector<agent::ChatEvent> batch;
        while (auto event = events->try_receive())
            batch.push_back(std::move(*event));
        hand_over(*delivery, batch, true);
    } else {
        (*runtime)->spawn(pump(std::move(events), delivery));
    }
    return {std::unique_ptr<EventRelay>(new EventRelay(delivery)), std::move(receiver)};
}

EventRelay::~EventRelay() {
    delivery_->live.store(false);
    delivery_->done->close();
    delivery_->sender.reset();
}

}  // namespace zephrin::agent_glue
