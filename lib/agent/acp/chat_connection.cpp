#include "agent/acp/chat_connection.h"

// Asio's coroutine frames pair their own allocation and deallocation functions, which g++ 12
// cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>

#include "agent/acp/agent_context.h"
#include "agent/acp/goal_command.h"
#include "agent/acp/message_record.h"
#include "agent/acp/model_refresh.h"
#include "agent/acp/session_config.h"
#include "agent/acp/session_list.h"
#include "agent/acp/session_open.h"
#include "agent/rpc/texts.h"
#include "agent/acp/transcript_saves.h"
#include "agent/journal/chat_input_store.h"
#include "agent/journal/saved_input.h"
#include "agent/journal/durable_queue.h"
#include "agent/pool/adapter_pool.h"
#include "agent/saved/conversation_store.h"
#include "agent/updates/session_update.h"
#include "agent/updates/transcript_mirror.h"

namespace zephrin::agent {

using nlohmann::json;
using Unit = AsyncMutex::Unit;

namespace {

constexpr std::string_view kUnconfirmedPrefix =
    "Delivery is unconfirmed. Review native history before retrying. ";
constexpr std::string_view kAlreadySubmitted =
    "This input was already submitted; delivery is unconfirmed. Review native history before "
    "retrying.";

void report_line(const std::string& prefix, const Error& error) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), error.to_string().c_str());
}

std::string message_id(std::uint64_t prompt) { return submitted_message_id(prompt); }

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The content blocks of a prompt: its images, then one text block.
json prompt_blocks(const Prompt& prompt) {
    json blocks = json::array();
    for (const ImageAttachment& image : prompt.images) {
        json b = json::object();
        b["type"] = "image";
        b["mimeType"] = image.mime_type;
        b["data"] = base64(image.data());
        blocks.push_back(std::move(b));
    }
    json t = json::object();
    t["type"] = "text";
    t["text"] = prompt.text;
    blocks.push_back(std::move(t));
    return blocks;
}

struct SteeringReply {
    Prompt prompt;
    std::shared_ptr<PendingReply> reply;
};

struct InFlightPrompt {
    std::optional<Prompt> prompt;
    RunKey key;
    std::shared_ptr<PendingReply> reply;
};

// A request shown to the chat view, with the responder that answers it.
struct PendingAgentRequest {
    RequestForm form;
    std::shared_ptr<Responder> responder;
};

// Everything one running connection knows; owned by its task alone.
struct ConnectionState {
    AgentContext* context = nullptr;
    const Clock& clock() const { return context->clock(); }
    ChatState chat;
    bool ephemeral = false;
    std::shared_ptr<ConversationWriter> writer;
    std::shared_ptr<Channel<ChatEvent>> events;
    std::shared_ptr<Channel<ChatCommand>> commands;
    std::shared_ptr<Channel<Unit>> close;

    Queue queue;
    std::unique_ptr<SessionOwner> owner;
    std::unique_ptr<AdapterLease> lease;
    // The session id, its configuration options, dispatch state and message record.
    SessionSlot current;
    bool attached = false;
    bool steering_supported = false;
    std::optional<std::string> history_session;

    std::uint64_t generation = 0;
    struct RunFields {
        std::optional<RunKey> current;
        std::optional<RunKey> last;
        RunPhase phase = RunPhase::Idle;
        RunDelivery delivery = RunDelivery::Pending;
        std::optional<PromptOutcome> outcome;
    } run;
    std::optional<RunStatus> published_run;

    // The items saved as the conversation snapshot.
    TranscriptMirror transcript;
    // Set while a loaded session's history is replayed: user messages then arrive in chunks.
    bool replaying = false;
    TranscriptSaves saves;
    std::vector<AvailableCommand> available_commands;
    ModelRefresh models;
    std::optional<nlohmann::json> model_catalog;

    std::vector<SteeringReply> steering;
    std::map<std::string, PendingAgentRequest> requests;
    std::uint64_t next_request = 1;

    std::optional<SteadyTime> activity_mark;
    std::optional<SteadyTime> last_activity;

    // Events produced by a handler, sent (waiting for room) before the next wait.
    std::deque<ChatEvent> outgoing;

    // What the last edit availability was computed from; none when it must be sent afresh.
    struct EditInputs {
        std::uint64_t revision;
        RunPhase phase;
        bool busy_work;
        std::size_t replies;
        bool turn;
        friend bool operator==(const EditInputs&, const EditInputs&) = default;
    };
    std::optional<EditInputs> last_edit;
    bool fork_supported = false;
};

// ---- events ----

void report_failure(ConnectionState& s, const Error& error);

// Tells the chat view whether earlier messages may be edited, whenever that may have changed.
void refresh_edit_availability(ConnectionState& s) {
    ConnectionState::EditInputs now{s.current.record.revision(), s.run.phase, false,
                                    s.steering.size(), s.run.current.has_value()};
    if (s.last_edit && *s.last_edit == now) return;
    s.last_edit = now;
    chat_event::EditAvailability a;
    bool eligible = s.chat.harness == Harness::Claude ||
                    (s.chat.harness != Harness::Orvik && s.fork_supported);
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
        for (const MessageEntry& m : s.current.record.messages()) {
            if (!m.agent && m.accepted) a.ids.push_back(m.id);
        }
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
        for (const auto& entry : tr->entries) s.transcript.apply(chat_event::Entry{entry});
    } else if (const auto* fork = std::get_if<chat_event::Forked>(&event)) {
        s.transcript.clear();
        for (const auto& entry : fork->entries) s.transcript.apply(chat_event::Entry{entry});
    } else {
        s.transcript.apply(event);
    }
    bool changes = std::visit(
        [](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            return std::is_same_v<T, chat_event::Child> || std::is_same_v<T, chat_event::Sent> ||
                   std::is_same_v<T, chat_event::Forked> || std::is_same_v<T, chat_event::Transcript> ||
                   std::is_same_v<T, chat_event::Run> || std::is_same_v<T, chat_event::Entry> ||
                   std::is_same_v<T, chat_event::AgentText> || std::is_same_v<T, chat_event::ToolOutput> ||
                   std::is_same_v<T, chat_event::Background>;
        },
        event);
    if (changes) s.saves.mark_dirty();
}

// A chat that is not persisted, or whose handle was superseded by another tab, has nowhere to
// save: every save then counts as done.
bool writer_unavailable(const ConnectionState& s) {
    return s.ephemeral || (s.writer && !s.writer->attached.load());
}

ChatState chat_with_current_session(const ConnectionState& s) {
    ChatState chat = s.chat;
    if (!s.current.id.empty()) chat.session = s.current.id;
    return chat;
}

// Writes the conversation snapshot; leaves the connection's save schedule alone.
Result<void> store_transcript(ConnectionState& s) {
    if (writer_unavailable(s)) return {};
    Identity identity = s.current.record.identity();
    TranscriptSource source;
    source.items = &s.transcript.items();
    source.live = &identity;
    source.run = RunStatus{s.generation,
                           s.run.current ? std::optional<std::uint64_t>(s.run.current->prompt)
                           : s.run.last  ? std::optional<std::uint64_t>(s.run.last->prompt)
                                         : std::nullopt,
                           s.run.phase, s.run.delivery, s.run.outcome};
    ChatState chat = chat_with_current_session(s);
    if (TranscriptSaver saver = s.context->transcript_saver()) return saver(chat, source);
    return save_transcript(chat, source);
}

// An immediate save: on success the transcript counts as saved now; a failure changes nothing,
// so the debounced save tries again.
Result<void> save_transcript_now(ConnectionState& s) {
    ZTRY(store_transcript(s));
    s.saves.saved(s.clock().now());
    return {};
}

void save_transcript_now_reporting(ConnectionState& s) {
    if (Result<void> saved = save_transcript_now(s); !saved.ok()) report_failure(s, saved.error());
}

// The queue, then the transcript, as one step of a submission; the save schedule is left alone.
Result<void> save_conversation(ConnectionState& s) {
    if (s.ephemeral) return {};
    if (!s.writer) return Error(std::string(texts::kWriterUnavailable));
    ChatState chat = chat_with_current_session(s);
    ZTRY(save_queue(chat, s.queue, s.writer.get()));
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
    if (!s.saves.dirty() || writer_unavailable(s)) return;
    Result<void> saved = store_transcript(s);
    if (saved.ok()) {
        s.saves.saved(s.clock().now());
    } else {
        std::fprintf(stderr, "Saving conversation recovery: %s\n", saved.error().to_string().c_str());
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
    if (!availability && s.lease) refresh_edit_availability(s);
}

asio::awaitable<void> flush(ConnectionState& s) {
    while (!s.outgoing.empty()) {
        ChatEvent next = std::move(s.outgoing.front());
        s.outgoing.pop_front();
        SendStatus status = s.events->try_send(next);
        // Waits for room only while a chat view may still read; a gone view's events are dropped.
        if (status == SendStatus::Full && !s.commands->closed()) co_await s.events->send(std::move(next));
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
    if (s.published_run && *s.published_run == status) return;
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
        Result<void> saved = save_queue(s.chat, s.queue, s.writer.get());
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
        if (p.prompt.id == id) return &p;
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
        if (goal->kind != GoalCommand::Kind::Set || goal->rest.empty()) return std::nullopt;
        source = goal->rest;
    }
    std::string label = sanitize_chat_title(source);
    if (label.empty()) return std::nullopt;
    return label;
}

// The harness accepted a prompt (its queue entry is already gone): settles its bookkeeping, lists
// it among the sent messages and saves the transcript and the queue.
void record_sent_message(ConnectionState& s, const Prompt& prompt) {
    s.current.dispatch.current_message_id.reset();
    const std::string id = message_id(prompt.id);
    record_message(s, id, false, std::nullopt, s.run.current);
    s.current.record.mark_accepted(id);
    if (s.run.current && s.run.current->prompt == prompt.id) s.run.delivery = RunDelivery::Accepted;
    if (!s.ephemeral) {
        std::optional<std::string> label = sent_message_label(prompt.text);
        ChatState chat = chat_with_current_session(s);
        if (label && chat.session && !chat.session->empty()) {
            Result<void> recorded = agent::record_sent_message(*label, chat);
            if (!recorded.ok()) report_line("Saving a sent message: ", recorded.error());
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
    std::string status = (unconfirmed ? std::string(kUnconfirmedPrefix) : std::string()) + d.message;
    set_prompt_status(s.queue.prompts, prompt.id, PromptStatus::failed(status));
    s.queue.paused = true;
    save_queue_and_publish(s);
    std::string text = d.message;
    emit(s, chat_event::Diagnosis{std::move(d)});
    emit(s, chat_event::Error{std::move(text)});
}

// ---- sessions ----

Result<void> next_conversation_generation(ConnectionState& s) {
    if (s.generation == std::numeric_limits<std::uint64_t>::max()) {
        return Error(std::string(texts::kGenerationExhausted));
    }
    ++s.generation;
    s.run.current.reset();
    s.run.last.reset();
    s.run.phase = RunPhase::Idle;
    s.run.delivery = RunDelivery::Pending;
    s.run.outcome.reset();
    return {};
}

SessionLink session_link(ConnectionState& s) {
    return SessionLink{s.lease.get(), s.owner.get(), [&s] { return next_conversation_generation(s); }};
}

void handle_agent_request(ConnectionState& s, RoutedRequest r);

// Claude keeps tool results and other machine input as user entries; they are not the user's words.
bool is_non_human_user_message(const MessageRecord& record, const json& update) {
    if (!update.is_object() || update.value("sessionUpdate", "") != "user_message_chunk") return false;
    auto id = update.find("messageId");
    return id != update.end() && id->is_string() && record.non_human_user_ids().count(id->get<std::string>());
}

// Rebuilds what the harness replays of a loaded session's history. The replay is marked, so a
// user message may arrive in pieces, and whatever the transcript already holds (the saved
// conversation, or an earlier replay of this connection) is not added a second time.
void replay_history(ConnectionState& s, const std::string& id) {
    // What the transcript held before the replay began is not repeated.
    std::set<std::string> known;
    for (const TranscriptItem& item : s.transcript.items()) known.insert(journal_item_id(item));
    std::vector<RoutedRequest> requests;
    s.replaying = true;
    while (auto item = s.lease->inbox()->try_receive()) {
        if (auto* status = std::get_if<AccountStatus>(&*item)) {
            emit(s, chat_event::Account{*status});
        } else if (auto* update = std::get_if<RoutedSessionUpdate>(&*item)) {
            if (update->session_id != id) continue;
            if (is_non_human_user_message(s.current.record, update->update)) continue;
            s.current.record.record_message_ids(update->update, true, std::nullopt);
            for (ChatEvent& e : dispatch_session_update(s.current.dispatch, id, update->update, true)) {
                std::string item_id;
                if (auto* en = std::get_if<chat_event::Entry>(&e)) item_id = en->entry.id;
                if (auto* t = std::get_if<chat_event::AgentText>(&e)) item_id = t->id;
                if (auto* o = std::get_if<chat_event::ToolOutput>(&e)) item_id = o->id;
                if (!item_id.empty() && known.count(item_id)) continue;
                if (std::holds_alternative<chat_event::Child>(e) ||
                    std::holds_alternative<chat_event::Background>(e)) {
                    continue;
                }
                if (auto* title = std::get_if<chat_event::Title>(&e)) s.chat.title = title->title;
                emit(s, std::move(e));
            }
        } else if (auto* request = std::get_if<RoutedRequest>(&*item)) {
            requests.push_back(std::move(*request));
        }
    }
    s.replaying = false;
    for (RoutedRequest& r : requests) handle_agent_request(s, std::move(r));
}

// Reopens the chat's saved session on the adapter.
asio::awaitable<Result<void>> acp_load_session(ConnectionState& s, std::string id) {
    Result<std::shared_ptr<SessionLock>> claimed = s.owner->claim(id);
    if (!claimed.ok()) co_return std::move(claimed).error();
    // Opened first, so the replayed history reaches this connection's inbox.
    Result<void> opened = co_await s.lease->open_session(*s.owner, id);
    if (!opened.ok()) co_return opened;
    std::string method = "session/load";
    json params = json::object();
    params["sessionId"] = id;
    params["cwd"] = s.chat.directory.string();
    params["mcpServers"] = json::array();
    Result<json> reply = co_await acp_request(s.lease->adapter()->connection, method, params);
    if (!reply.ok()) {
        s.lease->acp_cancel_and_close_session(id);
        s.owner->release(id);
        co_return std::move(reply).error();
    }
    s.current.dispatch = UpdateDispatchState::create(id, s.chat.harness);
    Result<void> adopted = co_await adopt_session(s.current, session_link(s), id);
    if (!adopted.ok()) co_return adopted;
    replay_history(s, id);
    co_return Result<void>();
}

// ---- sending ----

// Sends a prompt's blocks: as a steering message into the running turn, as a goal request when a
// Codex prompt is a goal command, otherwise as a turn of its own. Keeps the message record's copy
// of the blocks (Claude), its goal-command ids and Orvik's requests in step with what was sent.
Result<std::shared_ptr<PendingReply>> acp_send_prompt(ConnectionState& s, const Prompt& prompt,
                                                      json blocks, bool steer) {
    MessageRecord& record = s.current.record;
    const std::string id = message_id(prompt.id);
    record.remove_control(id);
    auto conn = s.lease->adapter()->connection;
    if (conn->closed()) {
        return map_adapter_error(conn->end_reason().value_or(
            RpcError{kRpcInternalError, "Internal error", json(std::string(texts::kConnectionLost))}));
    }
    json params = json::object();
    params["sessionId"] = s.current.id;
    std::string method = "session/prompt";
    std::optional<GoalCommand> goal;
    if (s.chat.harness == Harness::Codex && !steer) goal = parse_goal_command(prompt.text);
    if (goal && goal_action(goal->kind)) {
        method = "_session/goal";
        params["action"] = std::string(*goal_action(goal->kind));
        params["objective"] = goal->rest;
        record.add_control(id);
    } else {
        record.record_prompt_blocks(prompt.id, blocks);
        params["prompt"] = std::move(blocks);
        if (steer) {
            method = "_session/steering";
            json meta = json::object();
            meta["steering"] = json::object();
            meta["steering"]["idleBehavior"] = "promptRequired";
            meta["zephrin"] = json::object();
            meta["zephrin"]["messageId"] = id;
            params["_meta"] = std::move(meta);
        }
    }
    auto reply = conn->send_request(method, std::move(params));
    if (auto* requests = record.orvik_requests(); requests && !steer) {
        requests->push_back(OrvikPromptRequest{prompt.id, json(nullptr), false});
    }
    return reply;
}

// Takes an Orvik prompt's request off the list once its reply is in; true when the harness had
// acknowledged it.
bool finish_orvik_request(ConnectionState& s, std::uint64_t prompt_id) {
    auto* requests = s.current.record.orvik_requests();
    if (!requests) return false;
    bool acknowledged = false;
    auto it = std::find_if(requests->begin(), requests->end(),
                           [&](const OrvikPromptRequest& r) { return r.prompt_id == prompt_id; });
    if (it != requests->end()) {
        acknowledged = it->acknowledged;
        requests->erase(it);
    }
    s.current.record.clear_reply_preview();
    return acknowledged;
}

// A standalone turn that could not start: the run goes back to rest, failed, and so does the prompt.
void abandon_turn(ConnectionState& s, const RunKey& key, const Prompt& prompt, const Error& error) {
    if (s.run.current == key) {
        s.run.current.reset();
        s.run.last = key;
        s.run.phase = RunPhase::Idle;
        s.run.outcome = PromptOutcome::Failed;
        publish_run_status(s);
    }
    fail_prompt(s, prompt, error, false);
}

// Shows the chat view a whole corrected transcript, which becomes the connection's own.
void emit_transcript(ConnectionState& s, std::vector<TranscriptItem> items) {
    chat_event::Transcript event;
    for (const TranscriptItem& item : items) event.entries.push_back(transcript_entry_from_item(item));
    s.transcript.replace(std::move(items));
    s.saves.mark_dirty();
    s.last_edit.reset();
    s.outgoing.push_back(ChatEvent(std::move(event)));
    if (s.lease) refresh_edit_availability(s);
}

// Sending a prompt again whose earlier attempt was never confirmed: that attempt stays in the
// conversation under the harness's id when the harness named it, and disappears otherwise, so the
// new attempt gets a user message of its own.
Result<void> retire_earlier_attempt(ConnectionState& s, std::uint64_t id) {
    ZTRY(save_transcript_now(s));
    std::vector<TranscriptItem> items = s.transcript.items();
    std::optional<MessageEntry> old = s.current.record.retire_submission(id);
    if (!old) return Error(std::string(texts::kUnverifiedSubmission));
    const std::string earlier = message_id(id);
    std::vector<TranscriptItem> corrected;
    for (TranscriptItem& item : items) {
        auto* user = std::get_if<journal_item::User>(&item);
        if (user && user->id == earlier) {
            if (!old->native) continue;
            user->id = *old->native;
        }
        corrected.push_back(std::move(item));
    }
    emit_transcript(s, std::move(corrected));
    return {};
}

// Starts a standalone turn for a queued prompt; returns the reply to await, if it was sent.
std::optional<InFlightPrompt> submit_queued_prompt(ConnectionState& s, std::uint64_t id) {
    PendingPrompt* pending = find_pending(s, id);
    if (!pending) return std::nullopt;
    Prompt prompt = pending->prompt;
    if (is_previously_submitted(s, id)) {
        if (Result<void> retired = retire_earlier_attempt(s, id); !retired.ok()) {
            fail_prompt(s, prompt, retired.error(), false);
            return std::nullopt;
        }
    }
    RunKey key{s.generation, id};
    s.run.current = key;
    s.run.delivery = RunDelivery::Pending;
    s.run.phase = RunPhase::Dispatching;
    s.run.outcome.reset();
    set_prompt_status(s.queue.prompts, id, PromptStatus::sending());
    save_queue_and_publish(s);
    publish_run_status(s);
    record_message(s, message_id(id), false, std::nullopt, key);
    TranscriptEntry entry;
    entry.kind = TranscriptEntry::Kind::User;
    entry.id = message_id(id);
    entry.text = prompt.text;
    entry.images = prompt.images;
    emit(s, chat_event::Entry{std::move(entry)});
    // On disk before the harness sees it: a crash from here on cannot lose or resend it silently.
    if (Result<void> saved = save_conversation(s); !saved.ok()) {
        abandon_turn(s, key, prompt, saved.error());
        return std::nullopt;
    }

    Result<std::shared_ptr<PendingReply>> reply = acp_send_prompt(s, prompt, prompt_blocks(prompt), false);
    if (!reply.ok()) {
        abandon_turn(s, key, prompt, reply.error());
        return std::nullopt;
    }
    if (s.run.current == key) {
        s.run.delivery = RunDelivery::Dispatched;
        s.run.phase = RunPhase::Running;
        publish_run_status(s);
    }
    bool any_queued = false;
    for (const auto& p : s.queue.prompts) any_queued |= p.status.kind == PromptStatus::Kind::Queued;
    if (!any_queued) s.queue.paused = false;
    if (!s.history_session) {
        s.history_session = s.current.id;
        emit(s, chat_event::SessionId{s.current.id});
    }
    emit(s, chat_event::Busy{true});
    save_queue_and_publish(s);
    return InFlightPrompt{prompt, key, std::move(*reply)};
}

void steer_prompt(ConnectionState& s, const Prompt& prompt) {
    if (Result<void> saved = save_conversation(s); !saved.ok()) {
        fail_prompt(s, prompt, saved.error(), false);
        return;
    }
    Result<std::shared_ptr<PendingReply>> reply = acp_send_prompt(s, prompt, prompt_blocks(prompt), true);
    if (!reply.ok()) {
        fail_prompt(s, prompt, reply.error(), false);
        return;
    }
    record_message(s, message_id(prompt.id), false, std::nullopt, s.run.current);
    TranscriptEntry entry;
    entry.kind = TranscriptEntry::Kind::User;
    entry.id = message_id(prompt.id);
    entry.text = prompt.text;
    entry.images = prompt.images;
    emit(s, chat_event::Entry{std::move(entry)});
    publish_run_status(s);
    s.steering.push_back(SteeringReply{prompt, std::move(*reply)});
}

void dispatch_prompt(ConnectionState& s, std::optional<InFlightPrompt>& in_flight, std::uint64_t id) {
    if (s.run.phase == RunPhase::Stopping) {
        s.queue.paused = false;
        save_queue_and_publish(s);
        return;
    }
    PendingPrompt* pending = find_pending(s, id);
    if (pending && pending->status.kind == PromptStatus::Kind::Sending) return;
    if (in_flight) {
        if (!pending) return;
        if (is_previously_submitted(s, id)) {
            set_prompt_status(s.queue.prompts, id, PromptStatus::queued());
            s.queue.paused = false;
            save_queue_and_publish(s);
        } else if (s.steering_supported && s.chat.harness != Harness::Orvik) {
            // Orvik steers through its own prompt requests, which this connection does not make
            // yet; its input waits for the turn to end instead.
            set_prompt_status(s.queue.prompts, id, PromptStatus::sending());
            save_queue_and_publish(s);
            steer_prompt(s, pending->prompt);
        } else {
            save_queue_and_publish(s);
        }
        return;
    }
    if (s.steering.empty()) {
        in_flight = submit_queued_prompt(s, id);
        return;
    }
    save_queue_and_publish(s);
}

void handle_steering_reply(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                           const Prompt& prompt, const RpcReply& reply) {
    std::optional<std::string> outcome;
    if (const json* v = std::get_if<json>(&reply)) {
        if (v->is_object()) {
            auto it = v->find("outcome");
            if (it != v->end() && it->is_string()) outcome = it->get<std::string>();
        }
    }
    if (outcome == "injected" || outcome == "startedNewTurn") {
        if (s.chat.harness == Harness::Pi) return;
        take_pending_prompt(s.queue.prompts, prompt.id);
        record_sent_message(s, prompt);
        return;
    }
    if (outcome == "promptRequired") {
        if (in_flight || s.queue.paused) {
            set_prompt_status(s.queue.prompts, prompt.id, PromptStatus::queued());
            save_queue_and_publish(s);
        } else {
            in_flight = submit_queued_prompt(s, prompt.id);
        }
        return;
    }
    std::string reason;
    if (const RpcError* e = std::get_if<RpcError>(&reply)) {
        reason = map_adapter_error(*e).to_string();
    } else {
        reason = "The harness refused this message";
    }
    reason = std::string(kUnconfirmedPrefix) + reason;
    if (find_pending(s, prompt.id)) {
        set_prompt_status(s.queue.prompts, prompt.id, PromptStatus::failed(reason));
    }
    s.queue.paused = true;
    save_queue_and_publish(s);
}

// ---- commands ----

void intake_submit(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                   chat_command::Submit submit) {
    Result<void> checked = check_prompt_input(submit.prompt);
    if (!checked.ok()) {
        report_failure(s, checked.error());
        return;
    }
    if (s.writer) remove_inflight_prompt(*s.writer, submit.prompt.id);
    const std::uint64_t id = submit.prompt.id;
    if (is_previously_submitted(s, id)) {
        const MessageEntry* m = s.current.record.find(message_id(id));
        if (m->accepted) {
            emit(s, chat_event::Sent{submit.prompt});
        } else if (!find_pending(s, id)) {
            Queue::push_unique(s.queue.prompts, submit.prompt,
                               PromptStatus::failed(std::string(kAlreadySubmitted)));
        }
        save_queue_and_publish(s);
        return;
    }
    bool added = Queue::push_unique(s.queue.prompts, submit.prompt, PromptStatus::queued());
    if (added && !submit.queue) {
        dispatch_prompt(s, in_flight, id);
        return;
    }
    save_queue_and_publish(s);
}

void answer_request(ConnectionState& s, const chat_command::AnswerRequest& answer) {
    auto it = s.requests.find(answer.request_id);
    if (it == s.requests.end()) return;
    std::variant<json, std::string> reply =
        build_request_reply(it->second.form, answer.accepted, answer.answers);
    if (auto* refused = std::get_if<std::string>(&reply)) {
        // Stays pending, so the answer can be corrected.
        emit(s, chat_event::Error{*refused});
        return;
    }
    PendingAgentRequest request = std::move(it->second);
    s.requests.erase(it);
    request.responder->respond(std::get<json>(std::move(reply)));
    emit(s, chat_event::RequestClosed{answer.request_id});
}

void cancel_pending_requests(ConnectionState& s) {
    auto requests = std::move(s.requests);
    s.requests.clear();
    for (auto& [id, request] : requests) {
        request.responder->respond(withdrawn_request_reply(request.form));
        emit(s, chat_event::RequestClosed{id});
    }
}

void handle_command(ConnectionState& s, std::optional<InFlightPrompt>& in_flight, ChatCommand command) {
    if (auto* submit = std::get_if<chat_command::Submit>(&command)) {
        intake_submit(s, in_flight, std::move(*submit));
    } else if (auto* edit = std::get_if<chat_command::EditQueue>(&command)) {
        QueueEditResult r = Queue::apply_edit(s.queue.prompts, edit->edit);
        if (r.changed) save_queue_and_publish(s);
        if (r.taken) emit(s, chat_event::Taken{*r.taken});
    } else if (auto* dispatch = std::get_if<chat_command::Dispatch>(&command)) {
        if (PendingPrompt* p = find_pending(s, dispatch->prompt_id);
            p && p->status.kind == PromptStatus::Kind::Failed) {
            set_prompt_status(s.queue.prompts, dispatch->prompt_id, PromptStatus::queued());
        }
        dispatch_prompt(s, in_flight, dispatch->prompt_id);
    } else if (std::holds_alternative<chat_command::ResumeQueue>(command)) {
        s.queue.paused = false;
        save_queue_and_publish(s);
    } else if (std::holds_alternative<chat_command::Stop>(command)) {
        // Nothing queued goes out after a stop until the user resumes.
        s.queue.paused = true;
        bool cancel = s.run.current && s.run.phase != RunPhase::Stopping;
        if (cancel) s.run.phase = RunPhase::Stopping;
        save_transcript_now_reporting(s);
        save_queue_and_publish(s);
        publish_run_status(s);
        if (cancel) {
            json params = json::object();
            params["sessionId"] = s.current.id;
            Result<void> sent = s.lease->adapter()->connection->notify("session/cancel", params);
            if (!sent.ok()) {
                report_failure(s, sent.error());
            } else {
                cancel_pending_requests(s);
            }
        }
    } else if (auto* answer = std::get_if<chat_command::AnswerRequest>(&command)) {
        answer_request(s, *answer);
    } else if (auto* await = std::get_if<chat_command::AwaitActivity>(&command)) {
        s.activity_mark = await->since;
        if (s.last_activity && *s.last_activity > await->since) {
            emit(s, chat_event::Activity{*s.last_activity});
            s.activity_mark.reset();
        }
    } else if (std::holds_alternative<chat_command::RefreshModels>(command)) {
        if (s.chat.harness == Harness::Pi) {
            // Pi's adapter refreshes its own catalog when asked.
            Result<void> sent = s.lease->adapter()->connection->notify("_models/refresh", json::object());
            if (!sent.ok()) report_line("Chat connection: ", sent.error());
        } else {
            s.models.request();
        }
    }
    // Background-task stops and edits by fork are not offered by this connection yet; those
    // commands are ignored.
}

// ---- commands that wait for the adapter ----

// How long a command waits for the adapter's answer: a silent adapter must not hold Stop back.
constexpr std::chrono::seconds kAdapterAnswerBound{30};

// Sends a request and waits for its reply, at most the bound on the connection's clock.
asio::awaitable<Result<json>> request_within_bound(ConnectionState& s, std::string method, json params) {
    auto reply = s.lease->adapter()->connection->send_request(method, std::move(params));
    SteadyTime deadline = s.clock().now() + kAdapterAnswerBound;
    std::optional<RpcReply> got = co_await reply->wait(deadline, s.clock());
    if (!got) co_return Error("The harness did not answer " + method + " within 30 seconds");
    co_return reply_to_result(*got);
}

bool reply_outstanding(const ConnectionState& s, const std::optional<InFlightPrompt>& in_flight) {
    const auto* orvik = s.current.record.orvik_requests();
    return in_flight || !s.steering.empty() || (orvik && !orvik->empty());
}

// Switches the session's model when nothing awaits a reply, then tells the view the model in
// force either way.
asio::awaitable<void> set_model(ConnectionState& s, const std::optional<InFlightPrompt>& in_flight,
                                chat_command::SetModel command) {
    std::optional<Error> failed;
    const json* option = reply_outstanding(s, in_flight) ? nullptr : find_config_option(s.current.config_options, "model");
    if (option) {
        auto current = option->find("currentValue");
        bool already = current != option->end() && *current == json(command.model);
        if (!already) {
            json params = json::object();
            params["sessionId"] = s.current.id;
            auto id = option->find("id");
            params["configId"] = id != option->end() && id->is_string() ? id->get<std::string>() : std::string();
            params["value"] = command.model;
            Result<json> reply = co_await request_within_bound(s, "session/set_config_option", std::move(params));
            if (!reply.ok()) {
                failed = std::move(reply).error();
            } else if (auto options = reply->is_object() ? reply->find("configOptions") : reply->end();
                       reply->is_object() && options != reply->end() && options->is_array()) {
                s.current.config_options = *options;
            }
        }
    }
    if (auto model = current_session_model(s.current.config_options, s.chat.harness == Harness::Orvik)) {
        emit(s, chat_event::Model{std::move(*model)});
    }
    if (failed) report_failure(s, *failed);
}

// Lists the harness's sessions for the chat's folder and answers the view's request.
asio::awaitable<void> list_sessions(ConnectionState& s, chat_command::ListSessions command) {
    using Reply = Result<std::vector<ChatState>>;
    std::filesystem::path folder = s.chat.directory;
    if (s.chat.harness == Harness::Orvik) {
        Result<AgentRuntime*> rt = s.context->runtime();
        if (!rt.ok()) {
            if (command.reply) command.reply->try_send_value(Reply(rt.error()));
            co_return;
        }
        auto resolve = [folder]() -> Result<std::filesystem::path> {
            std::error_code ec;
            std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
            if (ec) return os_error(folder.string(), ec.value());
            return canonical;
        };
        Result<std::filesystem::path> resolved = co_await (*rt)->run_blocking(resolve);
        if (!resolved.ok()) {
            if (command.reply) command.reply->try_send_value(Reply(resolved.error()));
            co_return;
        }
        folder = *resolved;
    }
    json params = json::object();
    params["cwd"] = folder.string();
    Result<json> reply = co_await request_within_bound(s, "session/list", std::move(params));
    if (!command.reply) co_return;
    if (!reply.ok()) {
        command.reply->try_send_value(Reply(std::move(reply).error()));
    } else {
        command.reply->try_send_value(Reply(read_session_list(*reply, folder, s.chat.harness)));
    }
}

// One command: those that wait for the adapter are awaited, the others are handled at once.
asio::awaitable<void> serve_command(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                    ChatCommand command) {
    if (auto* model = std::get_if<chat_command::SetModel>(&command)) {
        chat_command::SetModel chosen = std::move(*model);
        co_await set_model(s, in_flight, std::move(chosen));
    } else if (auto* list = std::get_if<chat_command::ListSessions>(&command)) {
        chat_command::ListSessions asked = std::move(*list);
        co_await list_sessions(s, std::move(asked));
    } else {
        handle_command(s, in_flight, std::move(command));
    }
}

// ---- adapter input ----

void note_activity(ConnectionState& s, SteadyTime at) {
    if (!s.last_activity || at > *s.last_activity) s.last_activity = at;
    if (s.activity_mark && at > *s.activity_mark) {
        emit(s, chat_event::Activity{at});
        s.activity_mark.reset();
    }
}

// The prompt id of a user message id "submitted-<digits>" (one leading "+" allowed).
std::optional<std::uint64_t> submitted_prompt_id(const std::string& message) {
    static constexpr std::string_view kPrefix = "submitted-";
    if (message.rfind(kPrefix, 0) != 0) return std::nullopt;
    std::string_view digits = std::string_view(message).substr(kPrefix.size());
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    for (char c : digits) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (id > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        id = id * 10 + d;
    }
    return id;
}

// A prompt the harness showed it has: out of the queue and recorded as sent, when still queued.
void confirm_prompt(ConnectionState& s, std::uint64_t id) {
    if (auto prompt = take_pending_prompt(s.queue.prompts, id)) record_sent_message(s, *prompt);
}

void apply_session_update(ConnectionState& s, const RoutedSessionUpdate& u) {
    const json& update = u.update;
    if (u.session_id == s.current.id && update.is_object()) {
        MessageRecord& record = s.current.record;
        record.record_message_ids(update, false, s.run.current);
        std::string kind = update.value("sessionUpdate", "");
        bool agent_chunk = kind == "agent_message_chunk" || kind == "agent_thought_chunk";
        // Tool calls are nobody's reply; agent text only counts for the turn that produced it.
        bool belongs = kind != "tool_call" && kind != "tool_call_update" &&
                       (!agent_chunk || record.chunk_belongs_to(update, s.run.current));
        if (belongs && agent_chunk && s.run.current && s.chat.harness != Harness::Orvik) {
            if (auto prompt = take_pending_prompt(s.queue.prompts, s.run.current->prompt)) {
                s.run.delivery = RunDelivery::Accepted;
                record_sent_message(s, *prompt);
                publish_run_status(s);
            }
        }
        if (belongs && s.chat.harness == Harness::Orvik) {
            if (kind == "agent_message_chunk") record.update_reply_preview(update);
            auto* requests = record.orvik_requests();
            if (agent_chunk && requests && s.run.current) {
                for (OrvikPromptRequest& r : *requests) {
                    if (r.prompt_id != s.run.current->prompt) continue;
                    if (!r.acknowledged) {
                        r.acknowledged = true;
                        confirm_prompt(s, r.prompt_id);
                    }
                    break;
                }
            }
        }
        // Pi confirms a steered prompt by echoing its user message under Zephrin's id.
        if (belongs && s.chat.harness == Harness::Pi && kind == "user_message_chunk") {
            auto it = update.find("messageId");
            if (it != update.end() && it->is_string()) {
                if (auto id = submitted_prompt_id(it->get<std::string>())) confirm_prompt(s, *id);
            }
        }
    }
    for (ChatEvent& e : dispatch_session_update(s.current.dispatch, u.session_id, update, false)) {
        if (auto* title = std::get_if<chat_event::Title>(&e)) s.chat.title = title->title;
        emit(s, std::move(e));
    }
}

void handle_agent_request(ConnectionState& s, RoutedRequest r) {
    std::string id = std::to_string(s.next_request++);
    std::optional<RequestForm> form = read_agent_request(r.method, r.params, id);
    if (!form) {
        r.responder->respond_error(kRpcMethodNotFound, "Method not found");
        return;
    }
    AgentRequest shown = form->request;
    s.requests[id] = PendingAgentRequest{std::move(*form), r.responder};
    emit(s, chat_event::Request{std::move(shown)});
}

void handle_inbox_item(ConnectionState& s, RoutedItem item, bool note) {
    if (auto* status = std::get_if<AccountStatus>(&item)) {
        emit(s, chat_event::Account{*status});
    } else if (auto* update = std::get_if<RoutedSessionUpdate>(&item)) {
        std::string kind = update->update.is_object() ? update->update.value("sessionUpdate", "") : "";
        if (note && update->session_id == s.current.id && kind != "available_commands_update" &&
            kind != "config_option_update" && kind != "usage_update" && kind != "session_info_update") {
            note_activity(s, update->received);
        }
        apply_session_update(s, *update);
    } else if (auto* request = std::get_if<RoutedRequest>(&item)) {
        if (note) note_activity(s, request->received);
        handle_agent_request(s, std::move(*request));
    }
}

// The reply to a standalone prompt ends its turn.
void complete_prompt(ConnectionState& s, InFlightPrompt done, const RpcReply& raw) {
    while (auto item = s.lease->inbox()->try_receive()) handle_inbox_item(s, std::move(*item), false);
    bool acknowledged = finish_orvik_request(s, done.key.prompt);
    if (!s.run.current || !(*s.run.current == done.key)) return;  // stale
    // An acknowledged Orvik request was delivered, whatever its reply says.
    if (acknowledged) s.run.delivery = RunDelivery::Accepted;
    cancel_pending_requests(s);
    Result<json> result = reply_to_result(raw);
    if (result.ok() && result->is_object()) {
        const json& r = *result;
        const json* failure = nullptr;
        if (auto m = r.find("_meta"); m != r.end() && m->is_object()) {
            auto a = m->find("rezararez");
            if (a != m->end() && a->is_object()) {
                auto b = a->find("air");
                if (b != a->end() && b->is_object()) {
                    auto c = b->find("sessionFailure");
                    if (c != b->end()) failure = &*c;
                }
            }
        }
        if (failure && failure->is_object() && failure->value("severity", json()).is_string() &&
            (*failure)["severity"] == "error") {
            bool login = false;
            if (auto acts = failure->find("actions"); acts != failure->end() && acts->is_array()) {
                for (const auto& a : *acts) login |= a.is_string() && a == "login";
            }
            if (login) {
                result = status_error(HarnessStatus::sign_in());
            } else {
                auto title = failure->find("title");
                result = Error(title != failure->end() && title->is_string()
                                   ? title->get<std::string>()
                                   : "The agent could not complete this request");
            }
        }
    }
    if (result.ok()) {
        if (auto prompt = take_pending_prompt(s.queue.prompts, done.key.prompt)) {
            s.run.delivery = RunDelivery::Accepted;
            record_sent_message(s, *prompt);
        }
    }
    PromptOutcome outcome;
    if (result.ok()) {
        bool cancelled = result->is_object() && result->value("stopReason", json()) == json("cancelled");
        outcome = cancelled ? PromptOutcome::Stopped : PromptOutcome::Completed;
    } else {
        outcome = s.run.delivery == RunDelivery::Accepted ? PromptOutcome::Failed : PromptOutcome::Uncertain;
    }
    bool accepted = s.run.delivery == RunDelivery::Accepted;
    if (s.run.current == done.key) {
        s.run.last = done.key;
        s.run.current.reset();
        s.run.phase = RunPhase::Idle;
        s.run.outcome = outcome;
        publish_run_status(s);
    }
    if (!result.ok()) {
        if (!done.prompt || accepted) {
            s.queue.paused = true;
            save_queue_and_publish(s);
            report_failure(s, result.error());
        } else {
            fail_prompt(s, *done.prompt, result.error(), true);
        }
    }
    save_transcript_now_reporting(s);
    emit(s, chat_event::Busy{false});
}

// ---- the update loop ----

bool is_idle(const ConnectionState& s, const std::optional<InFlightPrompt>& in_flight) {
    if (in_flight || !s.requests.empty() || !s.steering.empty()) return false;
    if (s.queue.paused) return true;
    for (const auto& p : s.queue.prompts) {
        if (p.status.kind == PromptStatus::Kind::Queued) return false;
    }
    return true;
}

enum class LoopEnd { Idle, Closed };

// "Connection lost", carrying why the adapter went away so the diagnosis can name it.
Error connection_lost(const ConnectionState& s) {
    Error lost{std::string(texts::kConnectionLost)};
    if (auto reason = s.lease->adapter()->connection->end_reason()) {
        return map_adapter_error(*reason).context(std::string(texts::kConnectionLost));
    }
    return lost;
}

asio::awaitable<Result<LoopEnd>> handle_session_update(ConnectionState& s,
                                                       std::optional<ChatCommand> first) {
    std::optional<InFlightPrompt> in_flight;
    std::optional<SteadyTime> idle_since;
    std::mt19937 rng{std::random_device{}()};
    auto waker = std::make_shared<Waker>();
    // The replies the waker is registered with. Held, not just their addresses: a later reply
    // allocated where a finished one lived would otherwise look registered and never wake us.
    std::shared_ptr<PendingReply> armed_reply;
    std::shared_ptr<PendingReply> armed_steering;
    if (first) {
        co_await serve_command(s, in_flight, std::move(*first));
        co_await flush(s);
    }
    bool first_pass = true;
    s.models.abandon();
    std::shared_ptr<DiscoverySlot> discovery;
    std::optional<Result<json>> discovered;
    for (;;) {
        if (!s.attached) co_return LoopEnd::Closed;
        if (!first_pass) {
            std::optional<std::uint64_t> ready;
            for (const auto& p : s.queue.prompts) {
                if (p.status.kind == PromptStatus::Kind::Queued) {
                    ready = p.prompt.id;
                    break;
                }
            }
            if (!in_flight && s.steering.empty() && ready && !s.queue.paused) {
                in_flight = submit_queued_prompt(s, *ready);
                co_await flush(s);
            }
        }
        first_pass = false;
        std::optional<SteadyTime> idle_deadline;
        if (is_idle(s, in_flight)) {
            if (!idle_since) idle_since = s.clock().now();
            idle_deadline = *idle_since + s.context->chat_idle();
        } else {
            idle_since.reset();
        }

        // Wait until one of the sources is ready, then serve one, starting at a random source.
        auto conn = s.lease->adapter()->connection;
        enum Source { Command, Idle, Steering, Inbox, Reply, AdapterEnd, Close, Refresh, Models, Save, kSources };
        ModelDiscovery discover = s.models.requested() ? s.context->model_discovery() : ModelDiscovery();
        std::optional<SteadyTime> refresh_at = discover ? s.models.deadline() : std::nullopt;
        std::optional<SteadyTime> wake_at = idle_deadline;
        if (refresh_at && (!wake_at || *refresh_at < *wake_at)) wake_at = refresh_at;
        std::optional<SteadyTime> save_at = s.saves.due();
        if (save_at && (!wake_at || *save_at < *wake_at)) wake_at = save_at;
        std::optional<Source> winner;
        for (;;) {
            bool ready[kSources] = {};
            ready[Command] = s.commands->arm(waker);
            ready[Inbox] = s.lease->inbox()->arm(waker);
            ready[Close] = s.close->arm(waker);
            ready[AdapterEnd] = conn->arm_closed(waker);
            if (in_flight) {
                if (armed_reply != in_flight->reply) {
                    armed_reply = in_flight->reply;
                    in_flight->reply->on_ready([waker] { waker->notify(); });
                }
                ready[Reply] = in_flight->reply->try_get().has_value();
            }
            if (!s.steering.empty()) {
                if (armed_steering != s.steering.front().reply) {
                    armed_steering = s.steering.front().reply;
                    s.steering.front().reply->on_ready([waker] { waker->notify(); });
                }
                ready[Steering] = s.steering.front().reply->try_get().has_value();
            }
            ready[Idle] = idle_deadline && s.clock().now() >= *idle_deadline;
            ready[Refresh] = refresh_at && s.clock().now() >= *refresh_at;
            ready[Save] = save_at && s.clock().now() >= *save_at;
            if (discovery && !discovered) discovered = discovery->take();
            ready[Models] = discovered.has_value();
            int start = static_cast<int>(rng() % kSources);
            for (int k = 0; k < kSources && !winner; ++k) {
                int i = (start + k) % kSources;
                if (ready[i]) winner = static_cast<Source>(i);
            }
            if (winner) break;
            co_await waker->wait_until(wake_at, s.clock());
        }

        switch (*winner) {
            case Close:
                co_return LoopEnd::Closed;
            case Command: {
                bool closed = false;
                std::optional<ChatCommand> command = s.commands->try_receive(&closed);
                if (!command) {
                    if (closed) co_return LoopEnd::Closed;
                    break;
                }
                if (!std::holds_alternative<chat_command::RefreshModels>(*command)) idle_since.reset();
                co_await serve_command(s, in_flight, std::move(*command));
                break;
            }
            case Idle:
                co_return LoopEnd::Idle;
            case Steering: {
                SteeringReply steering = std::move(s.steering.front());
                s.steering.erase(s.steering.begin());
                RpcReply reply = *steering.reply->try_get();
                handle_steering_reply(s, in_flight, steering.prompt, reply);
                break;
            }
            case Inbox: {
                bool closed = false;
                std::optional<RoutedItem> item = s.lease->inbox()->try_receive(&closed);
                if (!item) {
                    if (closed) co_return connection_lost(s);
                    break;
                }
                handle_inbox_item(s, std::move(*item), true);
                break;
            }
            case Reply: {
                InFlightPrompt done = std::move(*in_flight);
                in_flight.reset();
                RpcReply reply = *done.reply->try_get();
                complete_prompt(s, std::move(done), reply);
                break;
            }
            case AdapterEnd:
                co_return connection_lost(s);
            case Refresh: {
                s.models.begin(s.clock().now());
                discovery = std::make_shared<DiscoverySlot>(waker);
                Result<AgentRuntime*> rt = s.context->runtime();
                if (!rt.ok()) {
                    discovery->finish(rt.error());
                } else {
                    start_discovery((*rt)->blocking_pool(), discovery, discover, s.chat.harness,
                                    s.chat.directory);
                }
                break;
            }
            case Models: {
                Result<json> result = std::move(*discovered);
                discovered.reset();
                discovery.reset();
                s.models.end(s.clock().now());
                if (result.ok()) {
                    s.model_catalog = *result;
                    emit(s, chat_event::Models{std::move(*result)});
                } else {
                    std::fprintf(stderr, "%s\n",
                                 model_refresh_failure_line(s.chat.harness, result.error()).c_str());
                }
                break;
            }
            case Save:
                save_transcript_debounced(s);
                break;
            case kSources:
                break;
        }
        co_await flush(s);
    }
}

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

bool close_requested(const ConnectionState& s) {
    return s.close->closed() || s.close->size() > 0 || s.commands->closed();
}

// Attaches to the adapter and opens the session: the preparation of a live connection.
asio::awaitable<Result<void>> attach(ConnectionState& s, bool reopening) {
    // Arguments are named: g++ 12 may destroy temporaries of a co_await expression twice.
    std::optional<std::filesystem::path> folder;
    if (s.chat.harness == Harness::Orvik) folder = s.chat.directory;
    Harness harness = s.chat.harness;
    Result<std::shared_ptr<AdapterHandle>> adapter = co_await s.context->pool().take_adapter(harness, folder);
    if (!adapter.ok()) co_return std::move(adapter).error();
    s.lease = std::make_unique<AdapterLease>(s.context->pool(), *adapter);
    s.steering_supported = (*adapter)->steering;
    s.fork_supported = (*adapter)->fork;
    s.current.record.set_fork((*adapter)->fork);
    Result<void> gen = next_conversation_generation(s);
    if (!gen.ok()) co_return gen;
    std::optional<std::string> saved = s.chat.session;
    Result<void> opened;
    if (saved) {
        std::string id = *saved;
        opened = co_await acp_load_session(s, id);
    } else {
        opened = co_await acp_new_session(s.current, s.chat, session_link(s));
    }
    if (!opened.ok()) co_return opened;
    s.attached = true;
    if (!saved || *saved != s.current.id) {
        s.chat.session = s.current.id;
        if (!s.ephemeral) emit(s, chat_event::SessionId{s.current.id});
    }
    if (reopening) emit(s, chat_event::Connecting{false});
    save_queue_and_publish(s);
    co_return Result<void>();
}

void detach(ConnectionState& s) {
    s.attached = false;
    s.steering.clear();
    s.lease.reset();  // closes its open sessions
    s.current.id.clear();
}

asio::awaitable<void> send_direct(const std::shared_ptr<Channel<ChatEvent>>& events, ChatEvent event) {
    co_await events->send(std::move(event));
}

asio::awaitable<void> chat_connection_task(std::shared_ptr<TaskInputs> in) {
    // Recovery check: the saved input must be readable before anything runs.
    if (!in->ephemeral) {
        ChatState probe = in->chat;
        Result<std::optional<Queue>> saved = load_saved_input(probe);
        if (!saved.ok()) {
            ChatEvent error = chat_event::Error{"Cannot recover queued input: " + saved.error().to_string()};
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
        Result<std::optional<Snapshot>> stored = load_transcript(s.chat);
        if (!stored.ok()) {
            report_line("Chat connection: ", stored.error().context("Couldn’t read the saved conversation"));
        } else if (*stored) {
            for (auto& item : (*stored)->items) s.transcript.restore(std::move(item));
            // Known prompt ids stay known: sending one again is a resubmission, not new input.
            s.current.record.restore((*stored)->identity);
            // Generations continue from the saved one, so this connection's saves count as newer.
            if ((*stored)->run) s.generation = (*stored)->run->generation;
        }
    }

    Result<void> outcome;
    bool closed = false;
    if (s.chat.session) {
        Result<std::shared_ptr<SessionLock>> claimed = s.owner->claim(*s.chat.session);
        if (!claimed.ok()) outcome = std::move(claimed).error();
    }
    if (outcome.ok()) {
        if (auto simulated = s.context->take_simulated_start_failure()) outcome = std::move(*simulated);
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
        if (!outcome.ok()) break;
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
                if (!s.commands->arm(waker) && !s.close->arm(waker)) co_await waker->wait_until(std::nullopt);
                continue;
            }
            if (auto* edit = std::get_if<chat_command::EditQueue>(&*command)) {
                QueueEditResult r = Queue::apply_edit(s.queue.prompts, edit->edit);
                if (r.changed) {
                    Result<void> saved = s.ephemeral ? Result<void>() : save_queue(s.chat, s.queue, s.writer.get());
                    if (!saved.ok()) {
                        emit(s, chat_event::Error{"Couldn’t save queue changes: " + saved.error().to_string()});
                    } else {
                        emit(s, chat_event::QueueChanged{clone_pending_prompts(s.queue.prompts), s.queue.paused});
                    }
                }
                if (r.taken) emit(s, chat_event::Taken{*r.taken});
                co_await flush(s);
                continue;
            }
            if (std::holds_alternative<chat_command::RefreshModels>(*command)) {
                // Carried out once the connection is live again.
                if (s.chat.harness != Harness::Pi) s.models.request();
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
    if (!raw) return kDefault;
    std::string_view v(raw);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return kDefault;
    std::uint64_t n = 0;
    for (char c : v) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return kDefault;
        n = n * 10 + d;
    }
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kDefault;
    return std::chrono::milliseconds(static_cast<std::int64_t>(n));
}

Result<void> ChatConnection::send_command(ChatCommand command) {
    if (post(std::move(command)) != SendStatus::Sent) return Error(std::string(texts::kHarnessUnavailable));
    return {};
}

SendStatus ChatConnection::post(ChatCommand command) {
    if (!commands_) return SendStatus::Closed;
    return commands_->try_send(command);
}

bool ChatConnection::can_accept() const {
    return commands_ && !commands_->closed() && commands_->size() < kCommandCapacity;
}

void ChatConnection::close() {
    if (writer_) writer_->attached.store(false);
    if (commands_) commands_->close();
    commands_.reset();
    close_.reset();
    writer_.reset();
}

ChatConnection start_chat_connection(AgentContext& context, ChatState chat,
                                     std::vector<PendingPrompt> pending, bool ephemeral) {
    ChatConnection handle;
    auto commands = Channel<ChatCommand>::make(kCommandCapacity);
    auto close = Channel<Unit>::make();
    auto events = Channel<ChatEvent>::make(kEventCapacity);
    handle.commands_ = Sender<ChatCommand>(commands);
    handle.close_ = Sender<Unit>(close);
    handle.events_ = events;
    auto refuse = [&](std::string text) {
        events->try_send_value(ChatEvent(chat_event::Error{std::move(text)}));
        events->try_send_value(ChatEvent(chat_event::Closed{}));
        events->close();
        return std::move(handle);
    };
    if (chat.machine) {
        return refuse("Remote agent chats are not available yet. Select this Mac to run a local chat.");
    }
    std::shared_ptr<ConversationWriter> writer;
    if (!ephemeral) {
        if (!chat.recovery) return refuse("Chat recovery identity is missing");
        writer = context.conversations().open(chat.recovery->id, chat.session);
        if (!writer) return refuse(std::string(texts::kOpenInAnotherTab));
    }
    handle.writer_ = writer;
    Result<AgentRuntime*> rt = context.runtime();
    if (!rt.ok()) return refuse(std::string(texts::kCannotStartChat) + rt.error().to_string());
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
