#pragma once

// The sending side of a chat: every command the chat view hands over is checked here and
// forwarded to the chat's running connection. A prompt is recorded in the durable queue before
// the connection can see it; while no connection runs, queue edits are applied and saved here.

#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/journal/conversation_writer.h"
#include "agent/records/chat_state.h"
#include "agent/records/queue.h"
#include "base/result.h"

namespace zephrin::agent {

// What the durable queue needs to know of a chat command. The connection layer wraps its own
// command kinds (stop, cancel, dispatch and the like) as `Other`.
struct OutboxCommand {
    struct Submit {
        Prompt prompt;
        // Waits behind the running turn rather than being delivered at once.
        bool queued = false;
    };
    struct Edit {
        // The session the chat showed when the edit was made: a connection on another refuses it.
        std::string session_id;
        std::string message_id;
        Prompt prompt;
    };
    struct EditQueue {
        QueueEdit edit;
    };
    struct Other {
        std::any command;
    };
    std::variant<Submit, Edit, EditQueue, Other> kind;

    const Prompt* prompt() const;
};

// The command side of a running connection: a bounded channel that never blocks the sender.
class CommandPort {
public:
    enum class PostResult { Sent, Full, Closed };
    virtual ~CommandPort() = default;
    // False when the channel is closed or has no room.
    virtual bool can_accept() const = 0;
    virtual PostResult post(OutboxCommand command) = 0;
    // Null for a chat that is never saved.
    virtual std::shared_ptr<ConversationWriter> writer() const = 0;
    // Whether the connection behind the port still runs; by default, whether it takes commands.
    virtual bool running() { return can_accept(); }
};

// Records a prompt with a writer before posting it; takes the record back when posting fails.
Result<void> send_command(AgentStores& stores, CommandPort& connection, OutboxCommand command);

struct Outbox {
    std::vector<PendingPrompt> pending;
    bool paused = false;
    std::set<uint64_t> in_flight;
    std::shared_ptr<CommandPort> connection;
    // Set while the saved queue still has to be read back into `pending`: a connection that ended
    // may have saved changes this copy never saw.
    bool reload_saved_input = false;

    // Returns a prompt a queue edit took out, if any. A saved queue still to be read back is read
    // first; only when it cannot be read is the input refused as unreadable.
    Result<std::optional<Prompt>> send(AgentStores& stores, const ChatState& chat,
                                       OutboxCommand command);
    // Reads the saved queue back into `pending` when it is due; an error when it cannot be read
    // (the queue and the flag are then left as they are).
    Result<void> reload_if_due(AgentStores& stores, const ChatState& chat);
};

// A bounded multi-producer command channel of the given capacity (64 for chat connections).
class CommandChannel : public CommandPort {
public:
    explicit CommandChannel(std::shared_ptr<ConversationWriter> writer, size_t capacity = 64)
        : writer_(std::move(writer)), capacity_(capacity) {}

    bool can_accept() const override;
    PostResult post(OutboxCommand command) override;
    std::shared_ptr<ConversationWriter> writer() const override { return writer_; }

    // Receiver side: waits for the next command; none once closed and drained.
    std::optional<OutboxCommand> receive();
    std::optional<OutboxCommand> try_receive();
    void close();

private:
    std::shared_ptr<ConversationWriter> writer_;
    size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<OutboxCommand> items_;
    bool closed_ = false;
};

}  // namespace zephrin::agent
