#pragma once

// ConnectionHost: a chat view's hold on its running connection. It keeps the relay that brings the
// connection's events onto the main thread, the task that applies them in batches, and the timer
// of a reconnect with its count of attempts. Every new connection starts a new generation, so a
// batch of the connection it replaced is dropped. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "agent/updates/chat_messages.h"
#include "gui/executor/channel.h"
#include "gui/executor/task.h"

namespace gui {
class App;
}
namespace zephrin::agent_glue {
class EventRelay;
}

namespace zephrin::chat {

class ConnectionHost {
public:
    ConnectionHost();
    ~ConnectionHost();
    ConnectionHost(ConnectionHost&&) noexcept;
    ConnectionHost& operator=(ConnectionHost&&) noexcept;

    // Lets go of the previous connection (its reconnect timer, its event task, then its relay)
    // and starts a generation.
    void begin();
    // Relays the new connection's `events`; the returned receiver is for `run`'s task.
    gui::Receiver<agent::ChatEvent> relay(gui::App& app,
                                          std::shared_ptr<agent::Channel<agent::ChatEvent>> events);
    // The task that applies the relayed events of the current generation.
    void run(gui::Task<void> task) { event_task_.emplace(std::move(task)); }
    uint64_t generation() const { return generation_; }

    // Counts another reconnect attempt; none when `limit` attempts were made already. The waiting
    // reconnect takes the event task's place: the task and the relay of the lost connection end.
    std::optional<uint32_t> next_attempt(uint32_t limit);
    void wait_to_reconnect(gui::Task<void> task) { reconnect_task_.emplace(std::move(task)); }
    uint32_t attempts() const { return attempts_; }
    // A prompt went out or the user restarted the agent: the next loss may reconnect again.
    void reset_attempts() { attempts_ = 0; }

    // The chat is closing: the event task, a waiting reconnect and the relay end.
    void stop();

private:
    std::unique_ptr<agent_glue::EventRelay> relay_;
    std::optional<gui::Task<void>> event_task_;
    uint64_t generation_ = 0;
    uint32_t attempts_ = 0;
    std::optional<gui::Task<void>> reconnect_task_;
};

}  // namespace zephrin::chat
