/*
 * Passes chat commands to a running connection or, when there is none, applies queue edits to the
 * saved queue. Outbox::send first reads back a saved queue that is due, then relies on
 * send_command, which records a submitted prompt before posting it. CommandChannel is the bounded
 * queue in between: posting never waits for room, while receive() sleeps until a command or a
 * close arrives. The channel's mutex guards its items and closed flag; Outbox has no lock of its
 * own.
 */
#include "agent/outbox/outbox.h"

#include <condition_variable>

#include "agent/journal/durable_queue.h"
#include "agent/journal/saved_input.h"

namespace zephrin::agent {
namespace {
constexpr const char* kBusy = "Harness is unavailable or busy";
}

// The pointer refers into this command and must not be used after the command is moved from.
const Prompt* OutboxCommand::prompt() const {
    if (auto* s = std::get_if<Submit>(&kind))
        return &s->prompt;
    if (auto* e = std::get_if<Edit>(&kind))
        return &e->prompt;
    return nullptr;
}

Result<void> send_command(AgentStores& stores, CommandPort& connection, OutboxCommand command) {
    // Spares a record that would have to be taken back at once. The answer can be outdated by the
    // time of the post, whose own result decides.
    if (!connection.can_accept())
        return Error(kBusy);
    auto* submit = std::get_if<OutboxCommand::Submit>(&command.kind);
    auto writer = connection.writer();
    if (!submit || !writer) {
        if (connection.post(std::move(command)) != CommandPort::PostResult::Sent)
            return Error(kBusy);
        return {};
    }
    ZTRY(check_prompt_input(submit->prompt));
    // Copied now because the post below moves the command away, and the id is still needed to undo
    // the record.
    uint64_t id = submit->prompt.id;
    auto outcome = ZTRY(record_prompt(stores, *writer, submit->prompt));
    if (connection.post(std::move(command)) == CommandPort::PostResult::Sent)
        return {};
    // Only a record made by this call is undone. If the same input was already recorded, that
    // entry belongs to an earlier send and stays.
    if (outcome == RecordOutcome::Recorded)
        ZTRY(take_back_prompt(stores, *writer, id));
    return Error(kBusy);
}

Result<void> Outbox::reload_if_due(AgentStores& stores, const ChatState& chat) {
    if (!reload_saved_input)
        return {};
    ChatState copy = chat;
    Result<std::optional<Queue>> saved = load_saved_input(stores, copy);
    if (!saved.ok())
        return std::move(saved).error();
    if (*saved) {
        pending = std::move((*saved)->prompts);
        paused = (*saved)->paused;
    } else {
        pending.clear();
        paused = false;
    }
    // Cleared only after a successful read, so a failed one is tried again on the next call.
    reload_saved_input = false;
    return {};
}

Result<std::optional<Prompt>> Outbox::send(AgentStores& stores, const ChatState& chat,
                                           OutboxCommand command) {
    // Between a lost connection and the next one the saved queue is merely not read back yet; it
    // is read now, so an edit applies to what is saved and a send hears that the harness is
    // disconnected. Only input that truly cannot be read is refused as such.
    if (!reload_if_due(stores, chat).ok())
        return Error("Saved chat input is unreadable; original data has been retained");
    if (const Prompt* p = command.prompt())
        ZTRY(check_prompt_input(*p));
    if (connection) {
        // Built before the command is moved, but added to `pending` only once the post has
        // succeeded.
        std::optional<PendingPrompt> local;
        if (auto* submit = std::get_if<OutboxCommand::Submit>(&command.kind))
            local = PendingPrompt{
                submit->prompt, submit->queued ? PromptStatus::queued() : PromptStatus::sending()};
        ZTRY(send_command(stores, *connection, std::move(command)));
        if (local) {
            in_flight.insert(local->prompt.id);
            Queue::push_unique(pending, std::move(local->prompt), std::move(local->status));
        }
        return std::optional<Prompt>();
    }
    auto* edit = std::get_if<OutboxCommand::EditQueue>(&command.kind);
    if (!edit)
        return Error("Harness is disconnected");
    // The edit works on a copy that replaces `pending` only after the save, so a failed save
    // leaves the shown queue unchanged.
    Queue copy{pending, paused};
    auto result = Queue::apply_edit(copy.prompts, edit->edit);
    ZTRY(save_queue(stores, chat, copy, nullptr));
    pending = std::move(copy.prompts);
    paused = copy.paused;
    return std::move(result.taken);
}

bool CommandChannel::can_accept() const {
    std::lock_guard lock(mutex_);
    return !closed_ && items_.size() < capacity_;
}

CommandPort::PostResult CommandChannel::post(OutboxCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return PostResult::Closed;
        if (items_.size() >= capacity_)
            return PostResult::Full;
        items_.push_back(std::move(command));
    }
    // Notified after the lock is released, so the woken receiver does not run straight into a held
    // mutex.
    ready_.notify_one();
    return PostResult::Sent;
}

std::optional<OutboxCommand> CommandChannel::receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    // Empty here means closed. Commands posted before the close are still handed out first.
    if (items_.empty())
        return std::nullopt;
    auto command = std::move(items_.front());
    items_.pop_front();
    return command;
}

std::optional<OutboxCommand> CommandChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (items_.empty())
        return std::nullopt;
    auto command = std::move(items_.front());
    items_.pop_front();
    return command;
}

void CommandChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Every waiting receiver has to see the close, whereas a post has work for just one.
    ready_.notify_all();
}

}  // namespace zephrin::agent
