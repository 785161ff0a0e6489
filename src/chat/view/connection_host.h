#pragma once

// ConnectionHost: a chat view's event pipeline. It listens to the view's running connection (the
// relay that brings the connection's events onto the main thread and the task that applies them
// in batches), applies each event to the chat, waits to reconnect a lost connection with its
// count of attempts, and restarts an agent that failed to start. Every new connection starts a
// new generation, so a batch of the connection it replaced is dropped. The host is a part of its
// view: what acts on the chat is a static call on the view that owns the host, so the host holds
// no pointer back to a view that moves. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "agent/updates/chat_messages.h"
#include "gui/app/app.h"
#include "gui/executor/channel.h"
#include "gui/executor/task.h"

namespace gui {
class Window;
}
namespace zephrin::agent_glue {
class EventRelay;
}

namespace zephrin::chat {

class ChatView;

class ConnectionHost {
public:
    ConnectionHost();
    ~ConnectionHost();
    ConnectionHost(ConnectionHost&&) noexcept;
    ConnectionHost& operator=(ConnectionHost&&) noexcept;

    // Applies the events of `events`, the view's new connection, from now on; a held message,
    // the open session panels and the session picker of the replaced connection go.
    static void listen(ChatView& view, std::shared_ptr<agent::Channel<agent::ChatEvent>> events,
                       gui::Window& window, gui::Context<ChatView>& cx);
    // One batch of the event task; dropped when a newer connection's task has started.
    static void apply_batch(ChatView& view, std::vector<agent::ChatEvent> batch,
                            uint64_t generation, gui::Window& window, gui::Context<ChatView>& cx);
    // One event of the connection, applied to the chat and its screen.
    static void apply(ChatView& view, agent::ChatEvent event, gui::Window& window,
                      gui::Context<ChatView>& cx);
    // A new connection in place of the current one; the conversation starts again from what the
    // agent replays.
    static void reconnect(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // The agent's start failed (or it came up without a model): it is started again.
    static void restart(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);

    uint64_t generation() const { return generation_; }
    uint32_t attempts() const { return attempts_; }
    // A prompt went out or the user asked to reconnect: the next loss may reconnect again.
    void reset_attempts() { attempts_ = 0; }

    // The chat is closing: the event task, a waiting reconnect and the relay end.
    void stop();

private:
    // Lets go of the previous connection (its reconnect timer, its event task, then its relay)
    // and starts a generation.
    void begin();
    // A connection that had come up was lost: a reconnect waits a little longer each attempt.
    void schedule_reconnect(ChatView& view, gui::Context<ChatView>& cx);
    // Counts another reconnect attempt; none when `limit` attempts were made already. The waiting
    // reconnect takes the event task's place: the task and the relay of the lost connection end.
    std::optional<uint32_t> next_attempt(uint32_t limit);

    std::unique_ptr<agent_glue::EventRelay> relay_;
    std::optional<gui::Task<void>> event_task_;
    uint64_t generation_ = 0;
    uint32_t attempts_ = 0;
    std::optional<gui::Task<void>> reconnect_task_;
};

}  // namespace zephrin::chat
