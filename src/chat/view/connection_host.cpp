#include "chat/view/connection_host.h"

#include "agent_glue/event_relay.h"
#include "chat/connection/agent_layer.h"

namespace zephrin::chat {

ConnectionHost::ConnectionHost() = default;
ConnectionHost::~ConnectionHost() = default;
ConnectionHost::ConnectionHost(ConnectionHost&&) noexcept = default;
ConnectionHost& ConnectionHost::operator=(ConnectionHost&&) noexcept = default;

void ConnectionHost::begin() {
    ++generation_;
    reconnect_task_.reset();
    event_task_.reset();
    relay_.reset();
}

gui::Receiver<agent::ChatEvent> ConnectionHost::relay(
    gui::App& app, std::shared_ptr<agent::Channel<agent::ChatEvent>> events) {
    auto [relay, receiver] = start_event_relay(app, std::move(events));
    relay_ = std::move(relay);
    return std::move(receiver);
}

std::optional<uint32_t> ConnectionHost::next_attempt(uint32_t limit) {
    if (attempts_ >= limit)
        return std::nullopt;
    const uint32_t attempt = ++attempts_;
    event_task_.reset();
    relay_.reset();
    return attempt;
}

void ConnectionHost::stop() {
    event_task_.reset();
    reconnect_task_.reset();
    relay_.reset();
}

}  // namespace zephrin::chat
