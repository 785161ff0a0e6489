#include "agent/acp/chat_connection.h"

#include "agent/acp/connection_state.h"

namespace zephrin::agent {
namespace connection {
namespace {

// ---- the task ----

struct TaskInputs {
    AgentContext* context = nullptr;
    ChatState chat;
    std::vector<PendingPrompt> pending;
    std::shared_ptr<Channel<ChatEvent>> events;
    std::shared_ptr<Channel<ChatCommand>> commands;
    std::shared_ptr<Channel<Unit>> close;
    bool ephemeral = false;
    std::shared_ptr<ConversationWriter> writer;
};

// The commands a dormant connection serves without its adapter; every other command wakes it.
struct DormantCommands {
    ConnectionState& s;

    bool operator()(chat_command::EditQueue& c) {
        QueueEditResult r = Queue::apply_edit(s.queue.prompts, c.edit);
        if (r.changed) {
            Result<void> saved = s.ephemeral
                                     ? Result<void>()
                                     : save_queue(s.stores(), s.chat, s.queue, s.writer.get());
            if (!saved.ok()) {
                emit(s, chat_event::Error{"Couldn’t save queue changes: " +
                                          saved.error().to_string()});
            } else {
                emit(s, chat_event::QueueChanged{clone_pending_prompts(s.queue.prompts),
                                                 s.queue.paused});
            }
        }
        if (r.taken)
            emit(s, chat_event::Taken{*r.taken});
        return false;
    }
    bool operator()(chat_command::RefreshModels&) {
        // Carried out once the connection is live again.
        if (s.chat.harness != Harness::Pi)
            s.models.request();
        return false;
    }
    template <typename Other>
    bool operator()(Other&) {
        return true;
    }
};

bool close_requested(const ConnectionState& s) {
    return s.close->closed() || s.close->size() > 0 || s.commands->closed();
}

// Attaches to the adapter and opens the session: the preparation of a live connection.
asio::awaitable<Result<void>> attach(ConnectionState& s, bool reopening) {
    // Arguments are named: g++ 12 may destroy temporaries of a co_await expression twice.
    std::optional<std::filesystem::path> folder;
    if (s.chat.harness == Harness::Orvik)
        folder = s.chat.directory;
    Harness harness = s.chat.harness;
    Result<std::shared_ptr<AdapterHandle>> adapter =
        co_await s.context->pool().take_adapter(harness, folder);
    if (!adapter.ok())
        co_return std::move(adapter).error();
    s.lease = std::make_unique<AdapterLease>(s.context->pool(), *adapter);
    s.steering_supported = (*adapter)->steering;
    s.fork_supported = (*adapter)->fork;
    s.current.record.set_fork((*adapter)->fork);
    Result<void> gen = next_conversation_generation(s);
    if (!gen.ok())
        co_return gen;
    std::optional<std::string> saved = s.chat.session;
    Result<void> opened;
    if (saved) {
        std::string id = *saved;
        Result<std::vector<TranscriptItem>> restored = co_await load_chat_session(s, id, true);
        if (restored.ok()) {
            emit_transcript(s, std::move(*restored));
            if (s.pending_notice)
                emit(s, chat_event::Error{*std::exchange(s.pending_notice, std::nullopt)});
        } else {
            opened = std::move(restored).error();
        }
    } else {
        opened = co_await acp_new_session(s.current, s.chat, session_link(s));
    }
    if (!opened.ok())
        co_return opened;
    s.attached = true;
    if (!saved || *saved != s.current.id) {
        s.chat.session = s.current.id;
        if (!s.ephemeral)
            emit(s, chat_event::SessionId{s.current.id});
    }
    if (reopening)
        emit(s, chat_event::Connecting{false});
    save_queue_and_publish(s);
    co_return Result<void>();
}

void detach(ConnectionState& s) {
    s.attached = false;
    s.steering.clear();
    s.lease.reset();  // closes its open sessions
    s.current.id.clear();
}

asio::awaitable<void> send_direct(const std::shared_ptr<Channel<ChatEvent>>& events,
                                  ChatEvent event) {
    co_await events->send(std::move(event));
}

asio::awaitable<void> chat_connection_task(std::shared_ptr<TaskInputs> in) {
    // Recovery check: the saved input must be readable before anything runs.
    if (!in->ephemeral) {
        ChatState probe = in->chat;
        // An unreadable conversation is said as such before any adapter starts, which would only
        // fail later with a cause that hides this one.
        std::optional<std::string> unrecoverable;
        Result<std::optional<Snapshot>> transcript = load_transcript(in->context->stores(), probe);
        if (!transcript.ok()) {
            unrecoverable = "Cannot recover this chat: " + transcript.error().to_string();
        } else if (Result<std::optional<Queue>> saved =
                       load_saved_input(in->context->stores(), probe);
                   !saved.ok()) {
            unrecoverable = "Cannot recover queued input: " + saved.error().to_string();
        }
        if (unrecoverable) {
            ChatEvent error = chat_event::Error{std::move(*unrecoverable)};
            co_await send_direct(in->events, std::move(error));
            ChatEvent closed = chat_event::Closed{};
            co_await send_direct(in->events, std::move(closed));
            in->events->close();
            co_return;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(in->chat.directory, ec)) {
        ChatEvent missing = chat_event::FolderMissing{};
        co_await send_direct(in->events, std::move(missing));
        ChatEvent closed = chat_event::Closed{};
        co_await send_direct(in->events, std::move(closed));
        in->events->close();
        co_return;
    }

    ConnectionState s;
    s.context = in->context;
    s.chat = in->chat;
    s.ephemeral = in->ephemeral;
    s.writer = in->writer;
    s.events = in->events;
    s.commands = in->commands;
    s.close = in->close;
    s.queue.prompts = std::move(in->pending);
    mark_sending_unconfirmed(s.queue.prompts);
    s.queue.paused = true;
    s.owner = std::make_unique<SessionOwner>(s.context->sessions(), s.chat.harness, s.commands);
    s.models.start(s.chat.harness, s.clock().now());
    s.current.record = MessageRecord(s.chat.harness, false);
    // The mirror starts from the saved conversation, so a save before any replay keeps it.
    if (!s.ephemeral && s.chat.session) {
        Result<std::optional<Snapshot>> stored = load_transcript(s.stores(), s.chat);
        if (!stored.ok()) {
            report_line("Chat connection: ",
                        stored.error().context("Couldn’t read the saved conversation"));
        } else if (*stored) {
            for (auto& item : (*stored)->items)
                s.transcript.restore(std::move(item));
            // Known prompt ids stay known: sending one again is a resubmission, not new input.
            s.current.record.restore((*stored)->identity);
            // Generations continue from the saved one, so this connection's saves count as newer.
            if ((*stored)->run)
                s.generation = (*stored)->run->generation;
        }
    }

    Result<void> outcome;
    bool closed = false;
    if (s.chat.session) {
        Result<std::shared_ptr<SessionLock>> claimed = s.owner->claim(*s.chat.session);
        if (!claimed.ok())
            outcome = std::move(claimed).error();
    }
    if (outcome.ok()) {
        if (auto simulated = s.context->take_simulated_start_failure())
            outcome = std::move(*simulated);
    }
    std::optional<ChatCommand> first;
    bool reopening = false;
    while (outcome.ok() && !closed) {
        if (close_requested(s)) {
            closed = true;
            break;
        }
        outcome = co_await attach(s, reopening);
        co_await flush(s);
        if (!outcome.ok())
            break;
        if (close_requested(s)) {
            closed = true;
            break;
        }
        Result<LoopEnd> end = co_await handle_session_update(s, std::move(first));
        first.reset();
        co_await flush(s);
        if (!end.ok()) {
            outcome = std::move(end).error();
            break;
        }
        if (*end == LoopEnd::Closed) {
            closed = true;
            break;
        }
        // Dormant: the adapter is let go until the chat needs it again.
        save_transcript_finally(s);
        detach(s);
        auto waker = std::make_shared<Waker>();
        for (;;) {
            if (close_requested(s) && s.commands->size() == 0) {
                closed = true;
                break;
            }
            bool cmd_closed = false;
            std::optional<ChatCommand> command = s.commands->try_receive(&cmd_closed);
            if (cmd_closed) {
                closed = true;
                break;
            }
            if (!command) {
                if (!s.commands->arm(waker) && !s.close->arm(waker))
                    co_await waker->wait_until(std::nullopt);
                continue;
            }
            bool wakes = std::visit(DormantCommands{s}, *command);
            if (!wakes) {
                co_await flush(s);
                continue;
            }
            reopening = std::holds_alternative<chat_command::Submit>(*command) ||
                        std::holds_alternative<chat_command::Edit>(*command);
            if (reopening) {
                emit(s, chat_event::Connecting{true});
                co_await flush(s);
            }
            first = std::move(command);
            break;
        }
    }
    detach(s);
    save_transcript_finally(s);
    s.owner.reset();
    if (!closed && !outcome.ok()) {
        report_line("Chat connection: ", outcome.error());
        report_failure(s, outcome.error());
    }
    emit(s, chat_event::Closed{});
    co_await flush(s);
    in->events->close();
}

}  // namespace
}  // namespace connection

using connection::chat_connection_task;
using connection::TaskInputs;
using connection::Unit;
using nlohmann::json;

void mark_sending_unconfirmed(std::vector<PendingPrompt>& prompts) {
    for (auto& p : prompts) {
        if (p.status.kind == PromptStatus::Kind::Sending) {
            p.status = PromptStatus::failed(std::string(texts::kDeliveryUnconfirmed));
        }
    }
}

std::chrono::milliseconds chat_idle_timeout() {
    constexpr std::chrono::milliseconds kDefault{600'000};
    const char* raw = std::getenv("ZEPHRIN_CHAT_IDLE_MS");
    if (!raw)
        return kDefault;
    std::string_view v(raw);
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos)
        return kDefault;
    std::uint64_t n = 0;
    for (char c : v) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return kDefault;
        n = n * 10 + d;
    }
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return kDefault;
    return std::chrono::milliseconds(static_cast<std::int64_t>(n));
}

// Declared in this order so that they are released as the handle always released them: the
// command sender first, then the close sender.
struct ChatConnection::Senders {
    Sender<AsyncMutex::Unit> close;
    Sender<ChatCommand> commands;
};

ChatConnection::ChatConnection() = default;
ChatConnection::ChatConnection(ChatConnection&&) noexcept = default;
ChatConnection& ChatConnection::operator=(ChatConnection&&) noexcept = default;
ChatConnection::~ChatConnection() {
    close();
}

Result<void> ChatConnection::send_command(ChatCommand command) {
    if (post(std::move(command)) != SendStatus::Sent)
        return Error(std::string(texts::kHarnessUnavailable));
    return {};
}

SendStatus ChatConnection::post(ChatCommand command) {
    if (!senders_ || !senders_->commands)
        return SendStatus::Closed;
    return senders_->commands->try_send(command);
}

bool ChatConnection::can_accept() const {
    if (!senders_ || !senders_->commands)
        return false;
    const Sender<ChatCommand>& commands = senders_->commands;
    return !commands->closed() && commands->size() < kCommandCapacity;
}

void ChatConnection::close() {
    if (writer_)
        writer_->attached.store(false);
    if (senders_) {
        if (senders_->commands)
            senders_->commands->close();
        senders_->commands.reset();
        senders_->close.reset();
    }
    senders_.reset();
    writer_.reset();
}

ChatConnection start_chat_connection(AgentContext& context, ChatState chat,
                                     std::vector<PendingPrompt> pending, bool ephemeral) {
    ChatConnection handle;
    auto commands = Channel<ChatCommand>::make(kCommandCapacity);
    auto close = Channel<Unit>::make();
    auto events = Channel<ChatEvent>::make(kEventCapacity);
    handle.senders_ = std::make_unique<ChatConnection::Senders>();
    handle.senders_->commands = Sender<ChatCommand>(commands);
    handle.senders_->close = Sender<Unit>(close);
    handle.events_ = events;
    auto refuse = [&](std::string text) {
        events->try_send_value(ChatEvent(chat_event::Error{std::move(text)}));
        events->try_send_value(ChatEvent(chat_event::Closed{}));
        events->close();
        return std::move(handle);
    };
    if (chat.machine) {
        return refuse(
            "Remote agent chats are not available yet. Select this Mac to run a local chat.");
    }
    std::shared_ptr<ConversationWriter> writer;
    if (!ephemeral) {
        if (!chat.recovery)
            return refuse("Chat recovery identity is missing");
        writer = context.conversations().open(chat.recovery->id, chat.session);
        if (!writer)
            return refuse(std::string(texts::kOpenInAnotherTab));
    }
    handle.writer_ = writer;
    Result<AgentRuntime*> rt = context.runtime();
    if (!rt.ok())
        return refuse(std::string(texts::kCannotStartChat) + rt.error().to_string());
    auto inputs = std::make_shared<TaskInputs>();
    inputs->context = &context;
    inputs->chat = std::move(chat);
    inputs->pending = std::move(pending);
    inputs->events = events;
    inputs->commands = commands;
    inputs->close = close;
    inputs->ephemeral = ephemeral;
    inputs->writer = writer;
    (*rt)->spawn(chat_connection_task(std::move(inputs)));
    return handle;
}

}  // namespace zephrin::agent
