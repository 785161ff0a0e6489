#include "agent/acp/chat_connection.h"

#include <asio/cancellation_state.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "agent/acp/connection_state.h"

namespace zephrin::agent {
namespace connection {

// The commands a dormant connection serves without its adapter; every other command wakes it.
struct Connection::DormantCommands {
    Connection& s;

    bool operator()(chat_command::EditQueue& c) {
        QueueEditResult r = Queue::apply_edit(s.queue_.prompts, c.edit);
        if (r.changed) {
            Result<void> saved = s.ephemeral_
                                     ? Result<void>()
                                     : save_queue(s.stores(), s.chat_, s.queue_, s.writer_.get());
            if (!saved.ok()) {
                s.emit(
                    chat_event::Error{"Couldn’t save queue changes: " + saved.error().to_string()});
            } else {
                s.emit(chat_event::QueueChanged{clone_pending_prompts(s.queue_.prompts),
                                                s.queue_.paused});
            }
        }
        if (r.taken)
            s.emit(chat_event::Taken{*r.taken});
        return false;
    }
    bool operator()(chat_command::RefreshModels&) {
        // Carried out once the connection is live again.
        if (s.chat_.harness != Harness::Pi)
            s.models_.request();
        return false;
    }
    template <typename Other>
    bool operator()(Other&) {
        return true;
    }
};

Connection::Connection(ConnectionInputs inputs)
    : context_(inputs.context),
      chat_(std::move(inputs.chat)),
      ephemeral_(inputs.ephemeral),
      writer_(std::move(inputs.writer)),
      events_(std::move(inputs.events)),
      commands_(std::move(inputs.commands)),
      close_(std::move(inputs.close)) {
    queue_.prompts = std::move(inputs.pending);
    mark_sending_unconfirmed(queue_.prompts);
    queue_.paused = true;
    owner_ = std::make_unique<SessionOwner>(context_->sessions(), chat_.harness, commands_);
    models_.start(chat_.harness, clock().now());
    current_.record = MessageRecord(chat_.harness, false);
    // The mirror starts from the saved conversation, so a save before any replay keeps
    // it.
    if (!ephemeral_ && chat_.session) {
        Result<std::optional<Snapshot>> stored = load_transcript(stores(), chat_);
        if (!stored.ok()) {
            report_line("Chat connection: ",
                        stored.error().context("Couldn’t read the saved conversation"));
        } else if (*stored) {
            for (auto& item : (*stored)->items)
                transcript_.restore(std::move(item));
            // Known prompt ids stay known: sending one again is a resubmission, not new
            // input.
            current_.record.restore((*stored)->identity);
            // Generations continue from the saved one, so this connection's saves count
            // as newer.
            if ((*stored)->run)
                generation_ = (*stored)->run->generation;
        }
    }
}

asio::awaitable<void> Connection::run() {
    Result<void> outcome;
    bool closed = false;
    if (chat_.session) {
        Result<std::shared_ptr<SessionLock>> claimed = owner_->claim(*chat_.session);
        if (!claimed.ok())
            outcome = std::move(claimed).error();
    }
    if (outcome.ok()) {
        if (auto simulated = context_->take_simulated_start_failure())
            outcome = std::move(*simulated);
    }
    std::optional<ChatCommand> first;
    bool reopening = false;
    while (outcome.ok() && !closed) {
        if (close_requested()) {
            closed = true;
            break;
        }
        std::optional<Result<void>> attached = co_await attach_unless_closed(reopening);
        if (!attached) {
            closed = true;
            break;
        }
        outcome = std::move(*attached);
        co_await flush();
        if (!outcome.ok())
            break;
        if (close_requested()) {
            closed = true;
            break;
        }
        Result<LoopEnd> end = co_await handle_session_update(std::move(first));
        first.reset();
        co_await flush();
        if (!end.ok()) {
            outcome = std::move(end).error();
            break;
        }
        if (*end == LoopEnd::Closed) {
            closed = true;
            break;
        }
        // Dormant: the adapter is let go until the chat needs it again.
        save_transcript_finally();
        detach();
        auto waker = std::make_shared<Waker>();
        for (;;) {
            if (close_requested() && commands_->size() == 0) {
                closed = true;
                break;
            }
            bool cmd_closed = false;
            std::optional<ChatCommand> command = commands_->try_receive(&cmd_closed);
            if (cmd_closed) {
                closed = true;
                break;
            }
            if (!command) {
                if (!commands_->arm(waker) && !close_->arm(waker))
                    co_await waker->wait_until(std::nullopt);
                continue;
            }
            bool wakes = std::visit(DormantCommands{*this}, *command);
            if (!wakes) {
                co_await flush();
                continue;
            }
            reopening = std::holds_alternative<chat_command::Submit>(*command) ||
                        std::holds_alternative<chat_command::Edit>(*command);
            if (reopening) {
                emit(chat_event::Connecting{true});
                co_await flush();
            }
            first = std::move(command);
            break;
        }
    }
    detach();
    save_transcript_finally();
    owner_.reset();
    if (!closed && !outcome.ok()) {
        report_line("Chat connection: ", outcome.error());
        report_failure(outcome.error());
    }
    emit(chat_event::Closed{});
    co_await flush();
    events_->close();
}

bool Connection::close_requested() const {
    return close_->closed() || close_->size() > 0 || commands_->closed();
}

// Returns once the chat view has let the connection go, or once the attach beside it has won and
// cancelled this wait. Only the close channel is watched: the view drops its close sender with its
// command sender, and commands waiting to be read must not wake this wait. The cancellation is
// read rather than thrown: every chat that attaches ends this wait so, and an exception per
// attach would unwind through the coroutine frames for an ordinary outcome.
asio::awaitable<void> Connection::until_close_requested() {
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::cancellation_state cancel = co_await asio::this_coro::cancellation_state;
    auto waker = std::make_shared<Waker>();
    while (!close_requested() && cancel.cancelled() == asio::cancellation_type::none) {
        if (!close_->arm(waker))
            co_await waker->wait_until(std::nullopt);
    }
}

// Attaches while watching the close channel: a chat closed while its adapter starts (an install
// may take minutes) or its session loads ends at once, wherever the attach waits; none then.
asio::awaitable<std::optional<Result<void>>> Connection::attach_unless_closed(bool reopening) {
    using namespace asio::experimental::awaitable_operators;
    // Named: g++ 12 may destroy temporaries of a co_await expression twice.
    asio::awaitable<Result<void>> body = attach(reopening);
    asio::awaitable<void> watch = until_close_requested();
    asio::awaitable<std::variant<Result<void>, std::monostate>> first =
        std::move(body) || std::move(watch);
    std::variant<Result<void>, std::monostate> won = co_await std::move(first);
    if (won.index() == 1)
        co_return std::nullopt;
    co_return std::move(std::get<0>(won));
}

// Attaches to the adapter and opens the session: the preparation of a live connection.
asio::awaitable<Result<void>> Connection::attach(bool reopening) {
    // Arguments are named: g++ 12 may destroy temporaries of a co_await expression
    // twice.
    std::optional<std::filesystem::path> folder;
    if (chat_.harness == Harness::Orvik)
        folder = chat_.directory;
    Harness harness = chat_.harness;
    Result<std::shared_ptr<AdapterHandle>> adapter =
        co_await context_->pool().take_adapter(harness, folder);
    if (!adapter.ok())
        co_return std::move(adapter).error();
    lease_ = std::make_unique<AdapterLease>(context_->pool(), *adapter);
    steering_supported_ = (*adapter)->steering;
    fork_supported_ = (*adapter)->fork;
    current_.record.set_fork((*adapter)->fork);
    Result<void> gen = next_conversation_generation();
    if (!gen.ok())
        co_return gen;
    std::optional<std::string> saved = chat_.session;
    Result<void> opened;
    // An adapter that reads and never answers must not leave the chat connecting for good: every
    // request of the open is answered, or the start fails saying so, once the adapter has said
    // nothing about the chat's session for the connection's bound. A long history replayed before
    // the load's answer keeps the session talking, and is waited for; another chat streaming on
    // the same adapter is not this chat's session and keeps no load waiting.
    open_deadline_ =
        AnswerDeadline{clock().now() + kAdapterAnswerBound, &clock(), kAdapterAnswerBound};
    if (saved) {
        std::string id = *saved;
        Result<std::vector<TranscriptItem>> restored = co_await load_chat_session(id, true);
        if (restored.ok()) {
            emit_transcript(std::move(*restored));
            if (pending_notice_)
                emit(chat_event::Error{*std::exchange(pending_notice_, std::nullopt)});
        } else if (restored.error().find_payload<UnknownToAdapter>()) {
            // The adapter no longer has the session (an update dropped it, or it never kept a
            // session nothing was said in): trying again would fail the same way, so the chat
            // goes on in a new session, keeping its transcript and its queue. It says so only when
            // there is a conversation the agent no longer sees.
            report_line("Chat connection: ", restored.error().context("Reopening " + id));
            opened = co_await acp_new_session(current_, chat_, session_link());
            if (opened.ok() && !transcript_.items().empty()) {
                // What the chat saved stands in for the history the load would have replayed.
                emit_transcript(std::vector<TranscriptItem>(transcript_.items()));
                std::string notice = std::string(harness_display_name(chat_.harness)) +
                                     std::string(texts::kSessionUnknownGoesOn);
                emit(chat_event::Error{notice});
                // Said again with the first models, which clear what a starting chat showed.
                if (!models_published_)
                    notice_after_models_ = std::move(notice);
            }
        } else {
            opened = std::move(restored).error();
        }
    } else {
        opened = co_await acp_new_session(current_, chat_, session_link());
    }
    open_deadline_.reset();
    if (!opened.ok() && opened.error().root_message() == kNoAnswerInTime)
        co_return Error(std::string(harness_display_name(chat_.harness)) + " did not answer");
    if (!opened.ok())
        co_return opened;
    attached_ = true;
    if (!saved || *saved != current_.id) {
        chat_.session = current_.id;
        if (!ephemeral_)
            emit(chat_event::SessionId{current_.id});
    }
    if (reopening)
        emit(chat_event::Connecting{false});
    save_queue_and_publish();
    co_return Result<void>();
}

void Connection::detach() {
    attached_ = false;
    steering_.clear();
    lease_.reset();  // closes its open sessions
    current_.id.clear();
}

namespace {

// ---- the task ----

asio::awaitable<void> send_direct(const std::shared_ptr<Channel<ChatEvent>>& events,
                                  ChatEvent event) {
    co_await events->send(std::move(event));
}

asio::awaitable<void> chat_connection_task(std::shared_ptr<ConnectionInputs> in) {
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

    Connection connection(std::move(*in));
    co_await connection.run();
}

}  // namespace
}  // namespace connection

using connection::chat_connection_task;
using connection::ConnectionInputs;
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
    auto inputs = std::make_shared<ConnectionInputs>();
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
