#include "agent/acp/connection_state.h"
#include "base/redact.h"

namespace zephrin::agent::connection {

void report_line(const std::string& prefix, const Error& error) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), redact_secrets(error.to_string()).c_str());
}

// ---- events ----

// Tells the chat view whether earlier messages may be edited, whenever that may have changed.
void refresh_edit_availability(ConnectionState& s) {
    ConnectionState::EditInputs now{s.current.record.revision(), s.run.phase, s.background_busy(),
                                    s.steering.size(), s.run.current.has_value()};
    if (s.last_edit && *s.last_edit == now)
        return;
    s.last_edit = now;
    chat_event::EditAvailability a;
    bool eligible =
        s.chat.harness == Harness::Claude || (s.chat.harness != Harness::Orvik && s.fork_supported);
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
        a.ids = editable_message_ids(s.current.record);
    }
    s.outgoing.push_back(ChatEvent(std::move(a)));
}

void mirror_event(ConnectionState& s, const ChatEvent& event) {
    if (const auto* e = std::get_if<chat_event::Entry>(&event)) {
        // A live user message stands as sent; only a replayed one arrives in pieces.
        if (e->entry.kind == TranscriptEntry::Kind::User && !s.replaying) {
            s.transcript.put_user(e->entry);
        } else {
            s.transcript.apply(event);
        }
    } else if (const auto* sent = std::get_if<chat_event::Sent>(&event)) {
        std::string id = message_id(sent->prompt.id);
        if (!s.transcript.contains(id)) {
            TranscriptEntry entry;
            entry.kind = TranscriptEntry::Kind::User;
            entry.id = id;
            entry.text = sent->prompt.text;
            entry.images = sent->prompt.images;
            s.transcript.put_user(entry);
        }
    } else if (const auto* tr = std::get_if<chat_event::Transcript>(&event)) {
        s.transcript.clear();
        for (const auto& entry : tr->entries)
            s.transcript.apply(chat_event::Entry{entry});
    } else if (const auto* fork = std::get_if<chat_event::Forked>(&event)) {
        s.transcript.clear();
        for (const auto& entry : fork->entries)
            s.transcript.apply(chat_event::Entry{entry});
    } else {
        s.transcript.apply(event);
    }
    if (const auto* background = std::get_if<chat_event::Background>(&event)) {
        s.running_tasks.clear();
        if (background->items.is_array()) {
            for (const json& item : background->items)
                s.running_tasks.insert(item.value("id", ""));
        }
    } else if (const auto* child = std::get_if<chat_event::Child>(&event)) {
        std::string id = child->child.value("id", "");
        std::string status = child->child.value("status", "");
        if (status == "Running" || status == "Waiting") {
            s.running_children.insert(id);
        } else {
            s.running_children.erase(id);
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
        s.saves.mark_dirty();
}

// A chat that is not persisted, or whose handle was superseded by another tab, has nowhere to
// save: every save then counts as done.
bool writer_unavailable(const ConnectionState& s) {
    return s.ephemeral || (s.writer && !s.writer->attached.load());
}

ChatState chat_with_current_session(const ConnectionState& s) {
    ChatState chat = s.chat;
    if (!s.current.id.empty())
        chat.session = s.current.id;
    return chat;
}

// Writes the conversation snapshot; leaves the connection's save schedule alone.
Result<void> store_transcript(ConnectionState& s) {
    if (writer_unavailable(s))
        return {};
    Identity identity = s.current.record.identity();
    TranscriptSource source;
    source.items = &s.transcript.items();
    source.live = &identity;
    source.base = s.base_identity ? &*s.base_identity : nullptr;
    source.work = running_work(s);
    source.run = RunStatus{s.generation,
                           s.run.current ? std::optional<std::uint64_t>(s.run.current->prompt)
                           : s.run.last  ? std::optional<std::uint64_t>(s.run.last->prompt)
                                         : std::nullopt,
                           s.run.phase, s.run.delivery, s.run.outcome};
    ChatState chat = chat_with_current_session(s);
    if (TranscriptSaver saver = s.context->transcript_saver())
        return saver(chat, source);
    return save_transcript(s.stores(), chat, source);
}

std::vector<OwnedWork> running_work(const ConnectionState& s) {
    std::vector<OwnedWork> out;
    std::optional<RunKey> owner = s.run.current ? s.run.current : s.run.last;
    const UpdateDispatchState& d = s.current.dispatch;
    for (const Background& task : d.background) {
        if (s.running_tasks.count(task.id))
            out.push_back(OwnedWork{task.id, s.generation, owner, task});
    }
    for (const auto& [id, tracked] : d.children) {
        if (s.running_children.count(id))
            out.push_back(OwnedWork{id, s.generation, owner, tracked.child});
    }
    return out;
}

// An immediate save: on success the transcript counts as saved now; a failure changes nothing,
// so the debounced save tries again.
Result<void> save_transcript_now(ConnectionState& s) {
    ZTRY(store_transcript(s));
    s.saves.saved(s.clock().now());
    return {};
}

void save_transcript_now_reporting(ConnectionState& s) {
    if (Result<void> saved = save_transcript_now(s); !saved.ok())
        report_failure(s, saved.error());
}

// The queue, then the transcript, as one step of a submission; the save schedule is left alone.
Result<void> save_conversation(ConnectionState& s) {
    if (s.ephemeral)
        return {};
    if (!s.writer)
        return Error(std::string(texts::kWriterUnavailable));
    ChatState chat = chat_with_current_session(s);
    ZTRY(save_queue(s.stores(), chat, s.queue, s.writer.get()));
    return store_transcript(s);
}

// The timer's save while the transcript keeps changing. A failure is shown once and then waits
// for the next change, rather than failing every 500 ms.
void save_transcript_debounced(ConnectionState& s) {
    Result<void> saved = store_transcript(s);
    if (saved.ok()) {
        s.saves.saved(s.clock().now());
    } else {
        s.saves.debounced_save_failed();
        report_failure(s, saved.error());
    }
}

// The last chance before the connection's state goes: only the standard error stream hears of
// a failure, nobody is left to show it.
void save_transcript_finally(ConnectionState& s) {
    if (!s.saves.dirty() || writer_unavailable(s))
        return;
    Result<void> saved = store_transcript(s);
    if (saved.ok()) {
        s.saves.saved(s.clock().now());
    } else {
        std::fprintf(stderr, "Saving conversation recovery: %s\n",
                     saved.error().to_string().c_str());
    }
}

// Every event leaves through here: the connection's own copies are kept in step first.
void emit(ConnectionState& s, ChatEvent event) {
    mirror_event(s, event);
    if (auto* c = std::get_if<chat_event::Commands>(&event)) {
        s.available_commands = c->commands;
    }
    if (std::holds_alternative<chat_event::Transcript>(event) ||
        std::holds_alternative<chat_event::Forked>(event)) {
        s.last_edit.reset();
    }
    bool availability = std::holds_alternative<chat_event::EditAvailability>(event);
    s.outgoing.push_back(std::move(event));
    // Only a connection attached to an adapter knows whether editing can work.
    if (!availability && s.lease)
        refresh_edit_availability(s);
}

asio::awaitable<void> flush(ConnectionState& s) {
    while (!s.outgoing.empty()) {
        ChatEvent next = std::move(s.outgoing.front());
        s.outgoing.pop_front();
        SendStatus status = s.events->try_send(next);
        // Waits for room only while a chat view may still read; a gone view's events are dropped.
        if (status == SendStatus::Full && !s.commands->closed())
            co_await s.events->send(std::move(next));
    }
}

void publish_run_status(ConnectionState& s) {
    RunStatus status;
    status.generation = s.generation;
    if (s.run.current) {
        status.prompt = s.run.current->prompt;
    } else if (s.run.last) {
        status.prompt = s.run.last->prompt;
    }
    status.phase = s.run.phase;
    status.delivery = s.run.delivery;
    status.outcome = s.run.outcome;
    if (s.published_run && *s.published_run == status)
        return;
    s.published_run = status;
    emit(s, chat_event::Run{status});
}

void report_failure(ConnectionState& s, const Error& error) {
    HarnessDiagnosis d = diagnose_harness_failure(error, s.chat.harness, &s.context->launcher());
    std::string text = d.message;
    emit(s, chat_event::Diagnosis{std::move(d)});
    emit(s, chat_event::Error{std::move(text)});
}

// ---- queue persistence: saved before announced ----

void save_queue_and_publish(ConnectionState& s) {
    if (!s.ephemeral) {
        Result<void> saved = save_queue(s.stores(), s.chat, s.queue, s.writer.get());
        if (!saved.ok()) {
            s.queue.paused = true;
            report_line("Chat connection: ", saved.error());
            emit(s, chat_event::Error{"Couldn’t save queued input; queue paused: " +
                                      saved.error().to_string()});
        }
    }
    emit(s, chat_event::QueueChanged{clone_pending_prompts(s.queue.prompts), s.queue.paused});
}

PendingPrompt* find_pending(ConnectionState& s, std::uint64_t id) {
    for (auto& p : s.queue.prompts) {
        if (p.prompt.id == id)
            return &p;
    }
    return nullptr;
}

void record_message(ConnectionState& s, const std::string& id, bool agent,
                    std::optional<std::string> native, std::optional<RunKey> owner) {
    s.current.record.record_message(id, agent, std::move(native), owner);
}

bool is_previously_submitted(const ConnectionState& s, std::uint64_t id) {
    return s.current.record.is_previously_submitted(id);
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
void record_sent_message(ConnectionState& s, const Prompt& prompt) {
    s.current.dispatch.current_message_id.reset();
    const std::string id = message_id(prompt.id);
    record_message(s, id, false, std::nullopt, s.run.current);
    s.current.record.mark_accepted(id);
    if (s.run.current && s.run.current->prompt == prompt.id)
        s.run.delivery = RunDelivery::Accepted;
    if (!s.ephemeral) {
        std::optional<std::string> label = sent_message_label(prompt.text);
        ChatState chat = chat_with_current_session(s);
        if (label && chat.session && !chat.session->empty()) {
            Result<void> recorded = agent::record_sent_message(s.stores(), *label, chat);
            if (!recorded.ok())
                report_line("Saving a sent message: ", recorded.error());
        }
    }
    emit(s, chat_event::Sent{prompt});
    if (!s.ephemeral) {
        save_transcript_now_reporting(s);
    } else {
        s.saves.saved(s.clock().now());
    }
    save_queue_and_publish(s);
}

// A delivery failed: the prompt stays, Failed, and nothing else goes out behind it.
void fail_prompt(ConnectionState& s, const Prompt& prompt, const Error& error, bool unconfirmed) {
    Queue::push_unique(s.queue.prompts, prompt, PromptStatus::queued());
    HarnessDiagnosis d = diagnose_harness_failure(error, s.chat.harness, &s.context->launcher());
    std::string status =
        (unconfirmed ? std::string(kUnconfirmedPrefix) : std::string()) + d.message;
    set_prompt_status(s.queue.prompts, prompt.id, PromptStatus::failed(status));
    s.queue.paused = true;
    save_queue_and_publish(s);
    std::string text = d.message;
    emit(s, chat_event::Diagnosis{std::move(d)});
    emit(s, chat_event::Error{std::move(text)});
}

}  // namespace zephrin::agent::connection
