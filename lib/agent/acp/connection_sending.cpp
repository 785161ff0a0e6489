#include "agent/acp/connection_state.h"
#include "agent/skills/skills.h"

namespace zephrin::agent::connection {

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
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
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

json prompt_blocks(const ConnectionState& s, const Prompt& prompt) {
    json blocks = prompt_blocks(prompt);
    if (prompt.text.find('$') == std::string::npos)
        return blocks;
    // "$name" mentions of known skills go out as links to their files, so the agent reads the
    // skill the user meant; replay turns them back into mentions.
    std::vector<Skill> advertised;
    for (const AvailableCommand& command : s.available_commands)
        if (command.skill_path)
            advertised.push_back({command.name, command.description, *command.skill_path});
    blocks.back()["text"] =
        expand_skill_mentions(prompt.text, s.chat.harness, s.chat.directory, advertised);
    return blocks;
}

// ---- sending ----

namespace {

constexpr std::uint64_t kOrvikRequestLimit = 8'388'608;
constexpr std::size_t kOrvikSteeringTextLimit = 65'536;

// Orvik takes steered input as text only, of a bounded size: the joined length counts one
// separator between texts once the first non-empty one was seen.
bool orvik_can_steer(const json& blocks) {
    std::uint64_t joined = 0;
    for (const json& block : blocks) {
        if (!block.is_object() || block.value("type", json()) != "text")
            return false;
        auto text = block.find("text");
        if (text == block.end() || !text->is_string())
            return false;
        std::uint64_t size = text->get_ref<const std::string&>().size();
        joined += joined == 0 ? size : size + 1;
    }
    return joined >= 1 && joined <= kOrvikSteeringTextLimit;
}

// Orvik's prompt request, which runs beside the update loop: its reply comes back as a turn end.
Result<SendOutcome> send_orvik_prompt(ConnectionState& s, const Prompt& prompt, json blocks,
                                      bool steer) {
    if (steer && !orvik_can_steer(blocks))
        return SendOutcome{SendOutcome::Kind::MustWait, nullptr};
    json params = json::object();
    params["sessionId"] = s.current.id;
    params["prompt"] = std::move(blocks);
    if (steer)
        params["_meta"] = json{{"orvik", {{"steer", true}}}};
    auto conn = s.lease->adapter()->connection;
    auto reply = conn->send_request_within("session/prompt", std::move(params), kOrvikRequestLimit);
    if (!reply) {
        return Error(
            "This input exceeds orvik's 8 MiB request limit after encoding. Use smaller "
            "attachments or less text.");
    }
    if (auto* requests = s.current.record.orvik_requests()) {
        requests->push_back(OrvikPromptRequest{prompt.id, reply->request_id(), false});
    }
    s.orvik_replies.push_back(OrvikReply{prompt, reply});
    return SendOutcome{SendOutcome::Kind::Spawned, nullptr};
}

}  // namespace

// Sends a prompt's blocks: as a steering message into the running turn, as a goal request when a
// Codex prompt is a goal command, otherwise as a turn of its own. Keeps the message record's copy
// of the blocks (Claude), its goal-command ids and Orvik's requests in step with what was sent.
Result<SendOutcome> acp_send_prompt(ConnectionState& s, const Prompt& prompt, json blocks,
                                    bool steer) {
    MessageRecord& record = s.current.record;
    const std::string id = message_id(prompt.id);
    record.remove_control(id);
    auto conn = s.lease->adapter()->connection;
    if (conn->closed()) {
        return map_adapter_error(conn->end_reason().value_or(RpcError{
            kRpcInternalError, "Internal error", json(std::string(texts::kConnectionLost))}));
    }
    if (s.chat.harness == Harness::Orvik)
        return send_orvik_prompt(s, prompt, std::move(blocks), steer);
    json params = json::object();
    params["sessionId"] = s.current.id;
    std::string method = "session/prompt";
    std::optional<GoalCommand> goal;
    if (s.chat.harness == Harness::Codex && !steer)
        goal = parse_goal_command(prompt.text);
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
    return SendOutcome{SendOutcome::Kind::ReplyPending,
                       conn->send_request(method, std::move(params))};
}

// Takes an Orvik prompt's request off the list once its reply is in; true when the harness had
// acknowledged it.
bool finish_orvik_request(ConnectionState& s, std::uint64_t prompt_id) {
    auto* requests = s.current.record.orvik_requests();
    if (!requests)
        return false;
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

// A standalone turn that could not start: the run goes back to rest, failed, and so does the
// prompt.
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
    for (const TranscriptItem& item : items)
        event.entries.push_back(transcript_entry_from_item(item));
    s.transcript.replace(std::move(items));
    s.saves.mark_dirty();
    s.last_edit.reset();
    s.outgoing.push_back(ChatEvent(std::move(event)));
    if (s.lease)
        refresh_edit_availability(s);
}

// Sending a prompt again whose earlier attempt was never confirmed: that attempt stays in the
// conversation under the harness's id when the harness named it, and disappears otherwise, so the
// new attempt gets a user message of its own. Once this connection has handed a prompt to the
// harness, the harness's own history decides: the session is loaded again and its records replace
// the connection's.
asio::awaitable<Result<void>> retire_earlier_attempt(ConnectionState& s, std::uint64_t id) {
    if (Result<void> saved = save_transcript_now(s); !saved.ok())
        co_return saved;
    std::vector<TranscriptItem> items;
    if (s.history_session) {
        Result<std::vector<TranscriptItem>> reloaded =
            co_await load_chat_session(s, s.current.id, true);
        if (!reloaded.ok())
            co_return std::move(reloaded).error();
        items = std::move(*reloaded);
    } else {
        items = s.transcript.items();
    }
    std::optional<MessageEntry> old = s.current.record.retire_submission(id);
    if (!old)
        co_return Error(std::string(texts::kUnverifiedSubmission));
    const std::string earlier = message_id(id);
    std::vector<TranscriptItem> corrected;
    for (TranscriptItem& item : items) {
        auto* user = std::get_if<journal_item::User>(&item);
        if (user && user->id == earlier) {
            if (!old->native)
                continue;
            user->id = *old->native;
        }
        corrected.push_back(std::move(item));
    }
    emit_transcript(s, std::move(corrected));
    co_return Result<void>();
}

// Starts a standalone turn for a queued prompt; returns the reply to await, if it was sent.
asio::awaitable<std::optional<InFlightPrompt>> submit_queued_prompt(ConnectionState& s,
                                                                    std::uint64_t id) {
    PendingPrompt* pending = find_pending(s, id);
    if (!pending)
        co_return std::nullopt;
    Prompt prompt = pending->prompt;
    if (is_previously_submitted(s, id)) {
        if (Result<void> retired = co_await retire_earlier_attempt(s, id); !retired.ok()) {
            fail_prompt(s, prompt, retired.error(), false);
            co_return std::nullopt;
        }
    }
    RunKey key{s.generation, id};
    s.run.current = key;
    // Unnamed agent text joins the text before it; a new turn's reply must not join the last
    // one's, which may never have been closed (a failed turn, a replayed history).
    s.current.dispatch.current_message_id.reset();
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
        co_return std::nullopt;
    }
    Result<void> configured = co_await configure_for_prompt(s, prompt);
    if (!configured.ok()) {
        abandon_turn(s, key, prompt, configured.error());
        co_return std::nullopt;
    }

    Result<SendOutcome> sent = acp_send_prompt(s, prompt, prompt_blocks(s, prompt), false);
    if (!sent.ok()) {
        abandon_turn(s, key, prompt, sent.error());
        co_return std::nullopt;
    }
    if (sent->kind == SendOutcome::Kind::Spawned && !s.orvik_tracked)
        s.orvik_tracked = id;
    if (s.run.current == key) {
        s.run.delivery = RunDelivery::Dispatched;
        s.run.phase = RunPhase::Running;
        publish_run_status(s);
    }
    bool any_queued = false;
    for (const auto& p : s.queue.prompts)
        any_queued |= p.status.kind == PromptStatus::Kind::Queued;
    if (!any_queued)
        s.queue.paused = false;
    if (!s.history_session) {
        s.history_session = s.current.id;
        emit(s, chat_event::SessionId{s.current.id});
    }
    emit(s, chat_event::Busy{true});
    save_queue_and_publish(s);
    if (sent->kind != SendOutcome::Kind::ReplyPending)
        co_return std::nullopt;
    co_return InFlightPrompt{prompt, key, std::move(sent->reply)};
}

void steer_prompt(ConnectionState& s, const Prompt& prompt) {
    if (Result<void> saved = save_conversation(s); !saved.ok()) {
        fail_prompt(s, prompt, saved.error(), false);
        return;
    }
    Result<SendOutcome> sent = acp_send_prompt(s, prompt, prompt_blocks(s, prompt), true);
    if (!sent.ok()) {
        fail_prompt(s, prompt, sent.error(), false);
        return;
    }
    if (sent->kind == SendOutcome::Kind::MustWait) {
        set_prompt_status(s.queue.prompts, prompt.id, PromptStatus::queued());
        save_queue_and_publish(s);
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
    if (sent->kind == SendOutcome::Kind::ReplyPending)
        s.steering.push_back(SteeringReply{prompt, std::move(sent->reply)});
}

asio::awaitable<void> dispatch_prompt(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                      std::uint64_t id) {
    if (s.run.phase == RunPhase::Stopping) {
        s.queue.paused = false;
        save_queue_and_publish(s);
        co_return;
    }
    PendingPrompt* pending = find_pending(s, id);
    if (pending && pending->status.kind == PromptStatus::Kind::Sending)
        co_return;
    const auto* orvik = s.current.record.orvik_requests();
    if (in_flight || (orvik && !orvik->empty())) {
        if (!pending)
            co_return;
        if (is_previously_submitted(s, id)) {
            set_prompt_status(s.queue.prompts, id, PromptStatus::queued());
            s.queue.paused = false;
            save_queue_and_publish(s);
        } else if (s.steering_supported) {
            set_prompt_status(s.queue.prompts, id, PromptStatus::sending());
            save_queue_and_publish(s);
            steer_prompt(s, pending->prompt);
        } else {
            save_queue_and_publish(s);
        }
        co_return;
    }
    if (s.steering.empty()) {
        in_flight = co_await submit_queued_prompt(s, id);
        co_return;
    }
    save_queue_and_publish(s);
}

asio::awaitable<void> handle_steering_reply(ConnectionState& s,
                                            std::optional<InFlightPrompt>& in_flight,
                                            const Prompt& prompt, const RpcReply& reply) {
    std::optional<std::string> outcome;
    if (const json* v = std::get_if<json>(&reply)) {
        if (v->is_object()) {
            auto it = v->find("outcome");
            if (it != v->end() && it->is_string())
                outcome = it->get<std::string>();
        }
    }
    if (outcome == "injected" || outcome == "startedNewTurn") {
        if (s.chat.harness == Harness::Pi)
            co_return;
        take_pending_prompt(s.queue.prompts, prompt.id);
        record_sent_message(s, prompt);
        co_return;
    }
    if (outcome == "promptRequired") {
        if (in_flight || s.queue.paused) {
            set_prompt_status(s.queue.prompts, prompt.id, PromptStatus::queued());
            save_queue_and_publish(s);
        } else {
            in_flight = co_await submit_queued_prompt(s, prompt.id);
        }
        co_return;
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

}  // namespace zephrin::agent::connection
