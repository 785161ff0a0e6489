#include "agent/acp/connection_state.h"
#include "base/redact.h"

namespace zephrin::agent::connection {

void report_line(const std::string& prefix, const Error& error) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), redact_secrets(error.to_string()).c_str());
}

// ---- events ----

// Tells the chat view whether earlier messages may be edited, whenever that may have changed.
void Connection::refresh_edit_availability() {
    Connection::EditInputs now{current_.record.revision(), run_.phase, background_busy(),
                               steering_.size(), run_.current.has_value()};
    if (last_edit_ && *last_edit_ == now)
        return;
    last_edit_ = now;
    chat_event::EditAvailability a;
    bool eligible =
        chat_.harness == Harness::Claude || (chat_.harness != Harness::Orvik && fork_supported_);
    if (!eligible) {
        a.mode = chat_event::EditMode::Unavailable;
    } else {
        if (now.phase == RunPhase::Stopping) {
            a.reason = "Wait for the turn to stop";
        } else if (now.turn || now.replies > 0) {
            a.reason = "Wait for the reply before editing";
        } else if (now.busy_work) {
            a.reason = "Stop background commands or agents before editing previous messages";
        }
        a.mode = a.reason ? chat_event::EditMode::Blocked : chat_event::EditMode::Allowed;
        a.ids = editable_message_ids(current_.record);
    }
    outgoing_.push_back(ChatEvent(std::move(a)));
}

void Connection::mirror_event(const ChatEvent& event) {
    if (const auto* e = std::get_if<chat_event::Entry>(&event)) {
        // A live user message stands as sent; only a replayed one arrives in pieces.
        if (e->entry.kind == TranscriptEntry::Kind::User && !replaying_) {
            transcript_.put_user(e->entry);
        } else {
            transcript_.apply(event);
        }
    } else if (const auto* sent = std::get_if<chat_event::Sent>(&event)) {
        std::string id = message_id(sent->prompt.id);
        if (!transcript_.contains(id)) {
            TranscriptEntry entry;
            entry.kind = TranscriptEntry::Kind::User;
            entry.id = id;
            entry.text = sent->prompt.text;
            entry.images = sent->prompt.images;
            transcript_.put_user(entry);
        }
    } else if (const auto* tr = std::get_if<chat_event::Transcript>(&event)) {
        transcript_.clear();
        for (const auto& entry : tr->entries)
            transcript_.apply(chat_event::Entry{entry});
    } else if (const auto* fork = std::get_if<chat_event::Forked>(&event)) {
        transcript_.clear();
        for (const auto& entry : fork->entries)
            transcript_.apply(chat_event::Entry{entry});
    } else {
        transcript_.apply(event);
    }
    if (const auto* background = std::get_if<chat_event::Background>(&event)) {
        running_tasks_.clear();
        if (background->items->is_array()) {
            for (const json& item : *background->items)
                running_tasks_.insert(item.value("id", ""));
        }
    } else if (const auto* child = std::get_if<chat_event::Child>(&event)) {
        std::string id = child->child->value("id", "");
        std::string status = child->child->value("status", "");
        if (status == "Running" || status == "Waiting") {
            running_children_.insert(id);
        } else {
            running_children_.erase(id);
        }
    }
    bool changes = std::visit(
        [](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            return std::is_same_v<T, chat_event::Child> || std::is_same_v<T, chat_event::Sent> ||
                   std::is_same_v<T, chat_event::Forked> ||
                   std::is_same_v<T, chat_event::Transcript> ||
                   std::is_same_v<T, chat_event::Run> || std::is_same_v<T, chat_event::Entry> ||
                   std::is_same_v<T, chat_event::AgentText> ||
                   std::is_same_v<T, chat_event::ToolOutput> ||
                   std::is_same_v<T, chat_event::Background>;
        },
        event);
    if (changes)
        saves_.mark_dirty();
}

// A chat that is not persisted, or whose conversation another connection took over, has nowhere
// to save: every save then counts as done. A chat closed mid-reply still saves its last words.
bool Connection::writer_unavailable() const {
    return ephemeral_ || (writer_ && writer_->superseded.load());
}

ChatState Connection::chat_with_current_session() const {
    ChatState chat = chat_;
    if (!current_.id.empty())
        chat.session = current_.id;
    return chat;
}

// Writes the conversation snapshot; leaves the connection's save schedule alone.
Result<void> Connection::store_transcript() {
    if (writer_unavailable())
        return {};
    TranscriptSource source;
    source.items = &transcript_.items();
    source.live = &current_.record.identity();
    source.base = base_identity_ ? &*base_identity_ : nullptr;
    source.work = running_work();
    source.run = RunStatus{generation_,
                           run_.current ? std::optional<std::uint64_t>(run_.current->prompt)
                           : run_.last  ? std::optional<std::uint64_t>(run_.last->prompt)
                                        : std::nullopt,
                           run_.phase, run_.delivery, run_.outcome};
    // The chat's own record names the current session in all but the moments of a change of
    // session, so it is only copied then.
    std::optional<ChatState> changed;
    if (!current_.id.empty() && chat_.session != current_.id)
        changed = chat_with_current_session();
    const ChatState& chat = changed ? *changed : chat_;
    if (TranscriptSaver saver = context_->transcript_saver())
        return saver(chat, source);
    return save_transcript(stores(), chat, source);
}

std::vector<OwnedWork> Connection::running_work() const {
    std::vector<OwnedWork> out;
    std::optional<RunKey> owner = run_.current ? run_.current : run_.last;
    const UpdateDispatchState& d = current_.dispatch;
    for (const Background& task : d.background) {
        if (running_tasks_.count(task.id))
            out.push_back(OwnedWork{task.id, generation_, owner, task});
    }
    for (const auto& [id, tracked] : d.children) {
        if (running_children_.count(id))
            out.push_back(OwnedWork{id, generation_, owner, tracked.child});
    }
    return out;
}

// An immediate save: on success the transcript counts as saved now; a failure changes nothing,
// so the debounced save tries again.
Result<void> Connection::save_transcript_now() {
    ZTRY(store_transcript());
    saves_.saved(clock().now());
    return {};
}

void Connection::save_transcript_now_reporting() {
    if (Result<void> saved = save_transcript_now(); !saved.ok())
        report_failure(saved.error());
}

// The queue, then the transcript, as one step of a submission; the save schedule is left alone.
Result<void> Connection::save_conversation() {
    if (ephemeral_)
        return {};
    if (!writer_)
        return Error(std::string(texts::kWriterUnavailable));
    ChatState chat = chat_with_current_session();
    ZTRY(save_queue(stores(), chat, queue_, writer_.get()));
    return store_transcript();
}

// The timer's save while the transcript keeps changing. A failure is shown once and then waits
// for the next change, rather than failing every 500 ms.
void Connection::save_transcript_debounced() {
    Result<void> saved = store_transcript();
    if (saved.ok()) {
        saves_.saved(clock().now());
    } else {
        saves_.debounced_save_failed();
        report_failure(saved.error());
    }
}

// The last chance before the connection's state goes: only the standard error stream hears of
// a failure, nobody is left to show it.
void Connection::save_transcript_finally() {
    if (!saves_.dirty() || writer_unavailable())
        return;
    Result<void> saved = store_transcript();
    if (saved.ok()) {
        saves_.saved(clock().now());
    } else {
        std::fprintf(stderr, "Saving conversation recovery: %s\n",
                     saved.error().to_string().c_str());
    }
}

// Every event leaves through here: the connection's own copies are kept in step first.
void Connection::emit(ChatEvent event) {
    mirror_event(event);
    if (auto* c = std::get_if<chat_event::Commands>(&event)) {
        available_commands_ = c->commands;
    }
    if (std::holds_alternative<chat_event::Transcript>(event) ||
        std::holds_alternative<chat_event::Forked>(event)) {
        last_edit_.reset();
    }
    bool availability = std::holds_alternative<chat_event::EditAvailability>(event);
    const bool models = std::holds_alternative<chat_event::Models>(event);
    outgoing_.push_back(std::move(event));
    if (models && notice_after_models_)
        outgoing_.push_back(chat_event::Error{*std::exchange(notice_after_models_, std::nullopt)});
    // Only a connection attached to an adapter knows whether editing can work.
    if (!availability && lease_)
        refresh_edit_availability();
}

asio::awaitable<void> Connection::flush() {
    while (!outgoing_.empty()) {
        ChatEvent next = std::move(outgoing_.front());
        outgoing_.pop_front();
        SendStatus status = events_->try_send(next);
        // Waits for room only while a chat view may still read; a gone view's events are dropped.
        if (status == SendStatus::Full && !commands_->closed())
            co_await events_->send(std::move(next));
    }
}

void Connection::publish_run_status() {
    RunStatus status;
    status.generation = generation_;
    if (run_.current) {
        status.prompt = run_.current->prompt;
    } else if (run_.last) {
        status.prompt = run_.last->prompt;
    }
    status.phase = run_.phase;
    status.delivery = run_.delivery;
    status.outcome = run_.outcome;
    if (published_run_ && *published_run_ == status)
        return;
    published_run_ = status;
    emit(chat_event::Run{status});
}

void Connection::report_failure(const Error& error) {
    HarnessDiagnosis d = diagnose_harness_failure(error, chat_.harness, &context_->launcher());
    std::string text = d.message;
    emit(chat_event::Diagnosis{std::move(d)});
    emit(chat_event::Error{std::move(text)});
}

// ---- queue persistence: saved before announced ----

void Connection::save_queue_and_publish() {
    if (!ephemeral_) {
        Result<void> saved = save_queue(stores(), chat_, queue_, writer_.get());
        if (!saved.ok()) {
            queue_.paused = true;
            report_line("Chat connection: ", saved.error());
            emit(chat_event::Error{"Couldn’t save queued input; queue paused: " +
                                   saved.error().to_string()});
        }
    }
    emit(chat_event::QueueChanged{clone_pending_prompts(queue_.prompts), queue_.paused});
}

PendingPrompt* Connection::find_pending(std::uint64_t id) {
    for (auto& p : queue_.prompts) {
        if (p.prompt.id == id)
            return &p;
    }
    return nullptr;
}

void Connection::record_message(const std::string& id, bool agent,
                                std::optional<std::string> native, std::optional<RunKey> owner) {
    current_.record.record_message(id, agent, std::move(native), owner);
}

bool Connection::is_previously_submitted(std::uint64_t id) const {
    return current_.record.is_previously_submitted(id);
}

// The label under which a prompt is listed among the sent messages; none when it is not listed.
std::optional<std::string> sent_message_label(const std::string& text) {
    std::string source = text;
    if (auto goal = parse_goal_command(text); goal && goal->kind != GoalCommand::Kind::Compact) {
        // Only a goal being set names something worth finding again.
        if (goal->kind != GoalCommand::Kind::Set || goal->rest.empty())
            return std::nullopt;
        source = goal->rest;
    }
    std::string label = sanitize_chat_title(source);
    if (label.empty())
        return std::nullopt;
    return label;
}

// The harness accepted a prompt (its queue entry is already gone): settles its bookkeeping, lists
// it among the sent messages and saves the transcript and the queue.
void Connection::record_sent_message(const Prompt& prompt) {
    current_.dispatch.current_message_id.reset();
    const std::string id = message_id(prompt.id);
    record_message(id, false, std::nullopt, run_.current);
    current_.record.mark_accepted(id);
    if (run_.current && run_.current->prompt == prompt.id)
        run_.delivery = RunDelivery::Accepted;
    if (!ephemeral_) {
        std::optional<std::string> label = sent_message_label(prompt.text);
        ChatState chat = chat_with_current_session();
        if (label && chat.session && !chat.session->empty()) {
            Result<void> recorded = agent::record_sent_message(stores(), *label, chat);
            if (!recorded.ok())
                report_line("Saving a sent message: ", recorded.error());
        }
    }
    emit(chat_event::Sent{prompt});
    if (!ephemeral_) {
        save_transcript_now_reporting();
    } else {
        saves_.saved(clock().now());
    }
    save_queue_and_publish();
}

// A delivery failed: the prompt stays, Failed, and nothing else goes out behind it.
void Connection::fail_prompt(const Prompt& prompt, const Error& error, bool unconfirmed) {
    Queue::push_unique(queue_.prompts, prompt, PromptStatus::queued());
    HarnessDiagnosis d = diagnose_harness_failure(error, chat_.harness, &context_->launcher());
    std::string status =
        (unconfirmed ? std::string(kUnconfirmedPrefix) : std::string()) + d.message;
    set_prompt_status(queue_.prompts, prompt.id, PromptStatus::failed(status));
    queue_.paused = true;
    save_queue_and_publish();
    std::string text = d.message;
    emit(chat_event::Diagnosis{std::move(d)});
    emit(chat_event::Error{std::move(text)});
}

}  // namespace zephrin::agent::connection
