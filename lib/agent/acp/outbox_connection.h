#pragma once

// Connects a chat's Outbox to a chat connection: the Outbox posts through the connection's
// command channel, forgets a connection that is gone and starts a new one.

#include <memory>

#include "agent/acp/chat_connection.h"
#include "agent/outbox/outbox.h"

namespace zephrin::agent {

// The Outbox's view of a running connection.
class ChatConnectionPort : public CommandPort {
public:
    explicit ChatConnectionPort(ChatConnection connection) : connection_(std::move(connection)) {}

    bool can_accept() const override;
    PostResult post(OutboxCommand command) override;
    std::shared_ptr<ConversationWriter> writer() const override { return connection_.writer(); }
    bool running() override;

    ChatConnection& connection() { return connection_; }

private:
    ChatConnection connection_;
};

// Forgets the current connection: its task ends, prompts that were being sent become Failed
// ("Connection lost; delivery is unconfirmed. …") and the queue is paused.
void outbox_mark_unconfirmed(Outbox& outbox);

// Starts a new connection for the chat (reading the saved queue first when the Outbox asks for
// it) and returns its event stream.
std::shared_ptr<Channel<ChatEvent>> outbox_reconnect(AgentContext& context, Outbox& outbox,
                                                     const ChatState& chat);

}  // namespace zephrin::agent
