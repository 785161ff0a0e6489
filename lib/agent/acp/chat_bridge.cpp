#include "agent/acp/chat_bridge.h"

#include <atomic>

#include "agent/acp/agent_context.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"

namespace zephrin::agent {

// Shared by the pump task, the posted jobs and the bridge; `sink` is touched only on the
// poster's thread, and only while `live` is set.
struct ChatBridge::Delivery {
    // Weak: posted jobs hold the delivery, and a poster holding its jobs must not keep itself.
    std::weak_ptr<ThreadPoster> poster;
    EventSink sink;
    std::atomic<bool> live{true};
    // One permit per batch the poster's thread finished; closed when the bridge goes.
    std::shared_ptr<Channel<AsyncMutex::Unit>> done = Channel<AsyncMutex::Unit>::make();
};

namespace {

asio::awaitable<void> pump(std::shared_ptr<Channel<ChatEvent>> events,
                           std::shared_ptr<ChatBridge::Delivery> delivery) {
    for (;;) {
        std::optional<ChatEvent> first = co_await events->receive();
        if (!first)
            co_return;
        auto batch = std::make_shared<std::vector<ChatEvent>>();
        batch->push_back(std::move(*first));
        while (auto next = events->try_receive())
            batch->push_back(std::move(*next));
        std::shared_ptr<ThreadPoster> poster = delivery->poster.lock();
        if (!poster)
            co_return;
        poster->post([delivery, batch] {
            for (ChatEvent& event : *batch) {
                if (!delivery->live.load())
                    break;
                delivery->sink(std::move(event));
            }
            delivery->done->try_send_value(AsyncMutex::Unit{});
        });
        if (!co_await delivery->done->receive())
            co_return;
    }
}

}  // namespace

ChatBridge::ChatBridge(AgentContext& context, ChatConnection connection,
                       std::shared_ptr<ThreadPoster> poster, EventSink sink)
    : connection_(std::move(connection)),
      poster_(std::move(poster)),
      delivery_(std::make_shared<Delivery>()) {
    delivery_->poster = poster_;
    delivery_->sink = std::move(sink);
    Result<AgentRuntime*> runtime = context.runtime();
    if (!runtime.ok()) {
        // The connection already reported that it could not start; hand that over directly.
        while (auto event = connection_.events()->try_receive())
            delivery_->sink(std::move(*event));
        return;
    }
    (*runtime)->spawn(pump(connection_.events(), delivery_));
}

ChatBridge::~ChatBridge() {
    delivery_->live.store(false);
    delivery_->done->close();
    connection_.close();
}

}  // namespace zephrin::agent
