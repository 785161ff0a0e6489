#pragma once

// A chat view's handle on its chat connection: a bounded command channel in, a bounded event
// channel out. The connection itself is a task on its agent context's runtime that attaches the
// chat to its harness's adapter, opens its session, delivers its prompts and reports what the agent
// does. Dropping the handle (or closing it) ends the task. The handle keeps its senders behind a
// pointer so that the chat views, which all hold one, never parse the runtime's channels.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/journal/conversation_writer.h"
#include "agent/records/chat_state.h"
#include "agent/records/queue.h"
#include "agent/runtime/send_status.h"
#include "agent/updates/chat_messages.h"

namespace zephrin::agent {

class AgentContext;

inline constexpr std::size_t kCommandCapacity = 64;
inline constexpr std::size_t kEventCapacity = 256;

class ChatConnection {
public:
    ChatConnection();
    ChatConnection(ChatConnection&&) noexcept;
    ChatConnection& operator=(ChatConnection&&) noexcept;
    ~ChatConnection();

    // Never waits: a full or closed channel fails with "Harness is unavailable or busy".
    Result<void> send_command(ChatCommand command);
    // The same post, reporting sent, full or closed.
    SendStatus post(ChatCommand command);
    bool can_accept() const;
    // Ends the connection: clears the writer's open flag and drops the command and close senders.
    void close();

    const std::shared_ptr<ConversationWriter>& writer() const { return writer_; }
    // The chat view's event stream; closes once the connection task has ended.
    const std::shared_ptr<Channel<ChatEvent>>& events() const { return events_; }

private:
    friend ChatConnection start_chat_connection(AgentContext&, ChatState,
                                                std::vector<PendingPrompt>, bool);
    // The command and close senders; none once closed or moved from.
    struct Senders;
    std::unique_ptr<Senders> senders_;
    std::shared_ptr<ConversationWriter> writer_;
    std::shared_ptr<Channel<ChatEvent>> events_;
};

// Starts a connection on `context`, which must outlive it; never fails: a connection that cannot
// start reports Error then Closed on its events.
ChatConnection start_chat_connection(AgentContext& context, ChatState chat,
                                     std::vector<PendingPrompt> pending, bool ephemeral);

// The idle timeout the application gives its agent context: ZEPHRIN_CHAT_IDLE_MS milliseconds,
// or 600 s when unset or unreadable.
std::chrono::milliseconds chat_idle_timeout();

// Marks prompts that were Sending as unconfirmed (the chat view does this for a lost connection).
void mark_sending_unconfirmed(std::vector<PendingPrompt>& prompts);

}  // namespace zephrin::agent
