/*
 * Bridges the Outbox's generic commands to a chat connection's own command type and swaps
 * connections when one is lost. Posting translates the command variant and maps the channel's send
 * status back. Reconnecting first settles the state left by the old connection, then reloads the
 * saved queue if due, and only then starts the new connection from the pending prompts.
 */
#include "agent/acp/outbox_connection.h"

#include "agent/acp/agent_context.h"
#include "agent/journal/saved_input.h"
#include "agent/runtime/channel.h"

namespace zephrin::agent {

bool ChatConnectionPort::can_accept() const {
    return connection_.can_accept();
}

bool ChatConnectionPort::running() {
    const auto& events = connection_.events();
    // A connection without an event stream counts as not running.
    return events && !events->closed();
}

CommandPort::PostResult ChatConnectionPort::post(OutboxCommand command) {
    ChatCommand out;
    if (auto* submit = std::get_if<OutboxCommand::Submit>(&command.kind)) {
        out = chat_command::Submit{std::move(submit->prompt), submit->queued};
    } else if (auto* edit = std::get_if<OutboxCommand::Edit>(&command.kind)) {
        out = chat_command::Edit{std::move(edit->session_id), std::move(edit->message_id),
                                 std::move(edit->prompt)};
    } else if (auto* queue = std::get_if<OutboxCommand::EditQueue>(&command.kind)) {
        out = chat_command::EditQueue{std::move(queue->edit)};
    } else {
        auto& other = std::get<OutboxCommand::Other>(command.kind);
        // The pointer form of any_cast yields null on a type mismatch instead of throwing, so a
        // foreign command is reported as Closed and nothing is posted.
        const ChatCommand* wrapped = std::any_cast<ChatCommand>(&other.command);
        if (!wrapped)
            return PostResult::Closed;
        out = *wrapped;
    }
    switch (connection_.post(std::move(out))) {
        case SendStatus::Sent:
            return PostResult::Sent;
        case SendStatus::Full:
            return PostResult::Full;
        case SendStatus::Closed:
            return PostResult::Closed;
    }
    return PostResult::Closed;
}

void outbox_mark_unconfirmed(Outbox& outbox) {
    outbox.connection.reset();  // closes the handle: the writer lets go and the task ends
    outbox.in_flight.clear();
    outbox.paused = true;
    mark_sending_unconfirmed(outbox.pending);
}

std::shared_ptr<Channel<ChatEvent>> outbox_reconnect(AgentContext& context, Outbox& outbox,
                                                     const ChatState& chat) {
    // Must come before the prompts are cloned below, so that the new connection does not receive
    // them still marked as being sent.
    outbox_mark_unconfirmed(outbox);
    // An unreadable saved queue stays as it is, and input stays refused until it can be read.
    (void)outbox.reload_if_due(context.stores(), chat);
    ChatConnection connection =
        start_chat_connection(context, chat, clone_pending_prompts(outbox.pending), false);
    // Taken before the move on the next line, which leaves `connection` without a usable state.
    auto events = connection.events();
    outbox.connection = std::make_shared<ChatConnectionPort>(std::move(connection));
    return events;
}

}  // namespace zephrin::agent
