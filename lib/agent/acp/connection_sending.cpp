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

json Connection::linked_prompt_blocks(const Prompt& prompt) const {
    json blocks = prompt_blocks(prompt);
    if (prompt.text.find('$') == std::string::npos)
        return blocks;
    // "$name" mentions of known skills go out as links to their files, so the agent reads the
    // skill the user meant; replay turns them back into mentions.
    std::vector<Skill> advertised;
    for (const AvailableCommand& command : available_commands_)
        if (command.skill_path)
            advertised.push_back({command.name, command.description, *command.skill_path});
    blocks.back()["text"] =
        expand_skill_mentions(prompt.text, chat_.harness, chat_.directory, advertised);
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

}  // namespace

// Orvik's prompt request, which runs beside the update loop: its reply comes back as a turn end.
Result<SendOutcome> Connection::send_orvik_prompt(const Prompt& prompt, json blocks, bool steer) {
    if (steer && !orvik_can_steer(blocks))
        return SendOutcome{SendOutcome::Kind::MustWait, nullptr};
    json params = json::object();
    params["sessionId"] = current_.id;
    params["prompt"] = std::move(blocks);
    if (steer)
        params["_meta"] = json{{"orvik", {{"steer", true}}}};
    auto conn = lease_->adapter()->connection;
    auto reply = conn->send_request_within("session/prompt", std::move(params), kOrvikRequestLimit);
    if (!reply) {
        return Error(
            "This input exceeds orvik's 8 MiB request limit after encoding. Use smaller "
            "attachments or less text.");
    }
    if (auto* requests = current_.record.orvik_requests()) {
        requests->push_back(OrvikPromptRequest{prompt.id, reply->request_id(), false});
    }
    orvik_replies_.push_back(OrvikReply{prompt, reply});
    return SendOutcome{SendOutcome::Kind::Spawned, nullptr};
}

// Sends a prompt's blocks: as a steering message into the running turn, as a goal request when a
// Codex prompt is a goal command, otherwise as a turn of its own. Keeps the message record's copy
// of the blocks (Claude), its goal-command ids and Orvik's requests in step with what was sent.
Result<SendOutcome> Connection::acp_send_prompt(const Prompt& prompt, json blocks, bool steer) {
    MessageRecord& record = current_.record;
    const std::string id = message_id(prompt.id);
    record.remove_control(id);
    auto conn = lease_->adapter()->connection;
    if (conn->closed()) {
        return map_adapter_error(conn->end_reason().value_or(RpcError{
            kRpcInternalError, "Internal error", json(std::string(texts::kConnectionLost))}));
    }
    if (chat_.harness == Harness::Orvik)
        return send_orvik_prompt(prompt, std::move(blocks), steer);
    json params = json::object();
    params["sessionId"] = current_.id;
    std::string method = "session/prompt";
    std::optional<GoalCommand> goal;
    if (chat_.harness == Harness::Codex && !steer)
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
bool Connection::finish_orvik_request(std::uint64_t prompt_id) {
    auto* requests = current_.record.orvik_requests();
    if (!requests)
        return false;
    bool acknowledged = false;
    auto it = std::find_if(requests->begin(), requests->end(),
                           [&](const OrvikPromptRequest& r) { return r.prompt_id == prompt_id; });
    if (it != requests->end()) {
        acknowledged = it->acknowledged;
        requests->erase(it);
    }
    current_.record.clear_reply_preview();
    return acknowledged;
}

// A standalone turn that could not start: the run goes back to rest, failed, and so does the
// prompt.
void Connection::abandon_turn(const RunKey& key, const Prompt& prompt, const Error& error) {
    if (run_.current == key) {
        run_.current.reset();
        run_.last = key;
        run_.phase = RunPhase::Idle;
        run_.outcome = PromptOutcome::Failed;
        publish_run_status();
    }
    fail_prompt(prompt, error, false);
}

// Shows the chat view a whole corrected transcript, which becomes the connection's own.
void Connection::emit_transcript(std::vector<TranscriptItem> items) {
    chat_event::Transcript event;
    for (const TranscriptItem& item : items)
        event.entries.push_back(transcript_entry_from_item(item));
    transcript_.replace(std::move(items));
    saves_.mark_dirty();
    last_edit_.reset();
    outgoing_.push_back(ChatEvent(std::move(event)));
    if (lease_)
        refresh_edit_availability();
}

// Sending a prompt again whose earlier attempt was never confirmed: that attempt stays in the
// conversation under the harness's id when the harness named it, and disappears otherwise, so the
// new attempt gets a user message of its own. Once this connection has handed a prompt to the
// harness, the harness's own history decides: the session is loaded again and its records replace
// the connection's.
asio::awaitable<Result<void>> Connection::retire_earlier_attempt(std::uint64_t id) {
    if (Result<void> saved = save_transcript_now(); !saved.ok())
        co_return saved;
    std::vector<TranscriptItem> items;
    if (history_session_) {
        Result<std::vector<TranscriptItem>> reloaded =
            co_await load_chat_session(current_.id, true);
        if (!reloaded.ok())
            co_return std::move(reloaded).error();
        items = std::move(*reloaded);
    } else {
        items = transcript_.items();
    }
    std::optional<MessageEntry> old = current_.record.retire_submission(id);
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
    emit_transcript(std::move(corrected));
    co_return Result<void>();
}

// Starts a standalone turn for a queued prompt; returns the reply to await, if it was sent.
asio::awaitable<std::optional<InFlightPrompt>> Connection::submit_queued_prompt(std::uint64_t id) {
    PendingPrompt* pending = find_pending(id);
    if (!pending)
        co_return std::nullopt;
    Prompt prompt = pending->prompt;
    if (is_previously_submitted(id)) {
        if (Result<void> retired = co_await retire_earlier_attempt(id); !retired.ok()) {
            fail_prompt(prompt, retired.error(), false);
            co_return std::nullopt;
        }
    }
    RunKey key{generation_, id};
    run_.current = key;
    // Unnamed agent text joins the text before it; a new turn's reply must not join the last
    // one's, which may never have been closed (a failed turn, a replayed history).
    current_.dispatch.current_message_id.reset();
    run_.delivery = RunDelivery::Pending;
    run_.phase = RunPhase::Dispatching;
    run_.outcome.reset();
    set_prompt_status(queue_.prompts, id, PromptStatus::sending());
    save_queue_and_publish();
    publish_run_status();
    record_message(message_id(id), false, std::nullopt, key);
    TranscriptEntry entry;
    entry.kind = TranscriptEntry::Kind::User;
    entry.id = message_id(id);
    entry.text = prompt.text;
    entry.images = prompt.images;
    emit(chat_event::Entry{std::move(entry)});
    // On disk before the harness sees it: a crash from here on cannot lose or resend it silently.
    if (Result<void> saved = save_conversation(); !saved.ok()) {
        abandon_turn(key, prompt, saved.error());
        co_return std::nullopt;
    }
    Result<void> configured = co_await configure_for_prompt(prompt);
    if (!configured.ok()) {
        abandon_turn(key, prompt, configured.error());
        co_return std::nullopt;
    }

    Result<SendOutcome> sent = acp_send_prompt(prompt, linked_prompt_blocks(prompt), false);
    if (!sent.ok()) {
        abandon_turn(key, prompt, sent.error());
        co_return std::nullopt;
    }
    if (sent->kind == SendOutcome::Kind::Spawned && !orvik_tracked_)
        orvik_tracked_ = id;
    if (run_.current == key) {
        run_.delivery = RunDelivery::Dispatched;
        run_.phase = RunPhase::Running;
        publish_run_status();
    }
    bool any_queued = false;
    for (const auto& p : queue_.prompts)
        any_queued |= p.status.kind == PromptStatus::Kind::Queued;
    if (!any_queued)
        queue_.paused = false;
    if (!history_session_) {
        history_session_ = current_.id;
        emit(chat_event::SessionId{current_.id});
    }
    emit(chat_event::Busy{true});
    save_queue_and_publish();
    if (sent->kind != SendOutcome::Kind::ReplyPending)
        co_return std::nullopt;
    co_return InFlightPrompt{prompt, key, std::move(sent->reply)};
}

void Connection::steer_prompt(const Prompt& prompt) {
    if (Result<void> saved = save_conversation(); !saved.ok()) {
        fail_prompt(prompt, saved.error(), false);
        return;
    }
    Result<SendOutcome> sent = acp_send_prompt(prompt, linked_prompt_blocks(prompt), true);
    if (!sent.ok()) {
        fail_prompt(prompt, sent.error(), false);
        return;
    }
    if (sent->kind == SendOutcome::Kind::MustWait) {
        set_prompt_status(queue_.prompts, prompt.id, PromptStatus::queued());
        save_queue_and_publish();
        return;
    }
    record_message(message_id(prompt.id), false, std::nullopt, run_.current);
    TranscriptEntry entry;
    entry.kind = TranscriptEntry::Kind::User;
    entry.id = message_id(prompt.id);
    entry.text = prompt.text;
    entry.images = prompt.images;
    emit(chat_event::Entry{std::move(entry)});
    publish_run_status();
    if (sent->kind == SendOutcome::Kind::ReplyPending)
        steering_.push_back(SteeringReply{prompt, std::move(sent->reply)});
}

asio::awaitable<void> Connection::dispatch_prompt(std::optional<InFlightPrompt>& in_flight,
                                                  std::uint64_t id) {
    if (run_.phase == RunPhase::Stopping) {
        queue_.paused = false;
        save_queue_and_publish();
        co_return;
    }
    PendingPrompt* pending = find_pending(id);
    if (pending && pending->status.kind == PromptStatus::Kind::Sending)
        co_return;
    const auto* orvik = current_.record.orvik_requests();
    if (in_flight || (orvik && !orvik->empty())) {
        if (!pending)
            co_return;
        if (is_previously_submitted(id)) {
            set_prompt_status(queue_.prompts, id, PromptStatus::queued());
            queue_.paused = false;
            save_queue_and_publish();
        } else if (steering_supported_) {
            set_prompt_status(queue_.prompts, id, PromptStatus::sending());
            save_queue_and_publish();
            steer_prompt(pending->prompt);
        } else {
            save_queue_and_publish();
        }
        co_return;
    }
    if (steering_.empty()) {
        in_flight = co_await submit_queued_prompt(id);
        co_return;
    }
    save_queue_and_publish();
}

asio::awaitable<void> Connection::handle_steering_reply(std::optional<InFlightPrompt>& in_flight,
                                                        const Prompt& prompt,
                                                        const RpcReply& reply) {
    std::optional<std::string> outcome;
    if (const json* v = std::get_if<json>(&reply)) {
        if (v->is_object()) {
            auto it = v->find("outcome");
            if (it != v->end() && it->is_string())
                outcome = it->get<std::string>();
        }
    }
    if (outcome == "injected" || outcome == "startedNewTurn") {
        if (chat_.harness == Harness::Pi)
            co_return;
        take_pending_prompt(queue_.prompts, prompt.id);
        record_sent_message(prompt);
        co_return;
    }
    if (outcome == "promptRequired") {
        if (in_flight || queue_.paused) {
            set_prompt_status(queue_.prompts, prompt.id, PromptStatus::queued());
            save_queue_and_publish();
        } else {
            in_flight = co_await submit_queued_prompt(prompt.id);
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
    if (find_pending(prompt.id)) {
        set_prompt_status(queue_.prompts, prompt.id, PromptStatus::failed(reason));
    }
    queue_.paused = true;
    save_queue_and_publish();
}

}  // namespace zephrin::agent::connection
