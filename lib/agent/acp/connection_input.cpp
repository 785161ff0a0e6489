/*
 * Feeds what the adapter sends into the connection's state. Inbox items are sorted by type:
 * session updates settle which queued prompts were delivered and then become chat events, while
 * agent requests are parked under a local id until answered. When the reply to a prompt arrives,
 * the rest of the inbox is drained first, then the turn is closed, its outcome published and the
 * conversation saved. These steps share the run state, the queue and the current session's record,
 * so delivery must be settled before the run is cleared.
 */
#include "agent/acp/connection_state.h"

namespace zephrin::agent::connection {

// ---- adapter input ----

void Connection::note_activity(SteadyTime at) {
    // Keeps the latest time seen, so an item carrying an older receive time cannot move the value
    // back.
    if (!last_activity_ || at > *last_activity_)
        last_activity_ = at;
    // Fires once per mark: activity strictly later than the mark is announced and the mark
    // cleared, so further activity is silent until a new mark is set.
    if (activity_mark_ && at > *activity_mark_) {
        emit(chat_event::Activity{at});
        activity_mark_.reset();
    }
}

// The prompt id of a user message id "submitted-<digits>" (one leading "+" allowed).
std::optional<std::uint64_t> submitted_prompt_id(const std::string& message) {
    static constexpr std::string_view kPrefix = "submitted-";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (message.rfind(kPrefix, 0) != 0)
        return std::nullopt;
    std::string_view digits = std::string_view(message).substr(kPrefix.size());
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // "submitted-+12" yields 12, while "submitted-" and "submitted-++1" are rejected.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t id = 0;
    for (char c : digits) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With id at 1844674407370955161, a next digit of 5
        // gives exactly the 64-bit maximum and passes; a 6 lowers the limit to 1844674407370955160
        // and the message is refused.
        if (id > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return std::nullopt;
        id = id * 10 + d;
    }
    return id;
}

// A prompt the harness showed it has: out of the queue and recorded as sent, when still queued.
void Connection::confirm_prompt(std::uint64_t id) {
    // Taking the prompt out of the queue is what makes this safe to repeat: a second confirmation
    // finds nothing and records nothing.
    if (auto prompt = take_pending_prompt(queue_.prompts, id))
        record_sent_message(*prompt);
}

// Delivery is settled before the update is dispatched, so the sent message is emitted ahead of the
// reply text that proved it. Updates from a sub-agent's session skip the bookkeeping and go
// straight to dispatch.
void Connection::apply_session_update(const RoutedSessionUpdate& u) {
    const json& update = u.update;
    if (u.session_id != current_.id && !current_.dispatch.children.count(u.session_id))
        return;
    if (u.session_id == current_.id && update.is_object()) {
        MessageRecord& record = current_.record;
        record.record_message_ids(update, false, run_.current);
        std::string kind = update.value("sessionUpdate", "");
        bool agent_chunk = kind == "agent_message_chunk" || kind == "agent_thought_chunk";
        // A sub-agent works in a session of its own, whose updates must reach this chat too.
        if (kind == "subagent_spawned") {
            auto child = update.find("subagentSessionId");
            if (child != update.end() && child->is_string())
                lease_->route_session(child->get<std::string>());
        }
        // Tool calls are nobody's reply; agent text only counts for the turn that produced it.
        bool belongs = kind != "tool_call" && kind != "tool_call_update" &&
                       (!agent_chunk || record.chunk_belongs_to(update, run_.current));
        // The first agent chunk of the turn shows that the harness has the prompt. Later chunks
        // find it gone from the queue and change nothing. Orvik is left out because its prompts
        // are confirmed through the request list below.
        if (belongs && agent_chunk && run_.current && chat_.harness != Harness::Orvik) {
            if (auto prompt = take_pending_prompt(queue_.prompts, run_.current->prompt)) {
                run_.delivery = RunDelivery::Accepted;
                record_sent_message(*prompt);
                publish_run_status();
            }
        }
        if (belongs && chat_.harness == Harness::Orvik) {
            if (kind == "agent_message_chunk")
                record.update_reply_preview(update);
            auto* requests = record.orvik_requests();
            // The turn's request is acknowledged by the first reply; a steered one by the echo of
            // its input, which names the request.
            std::optional<json> echoed;
            if (kind == "user_message_chunk") {
                const json* meta = update.contains("_meta") ? &update["_meta"] : nullptr;
                if (meta && meta->is_object() && meta->contains("orvik") &&
                    (*meta)["orvik"].is_object() && (*meta)["orvik"].contains("steering") &&
                    (*meta)["orvik"]["steering"].is_object()) {
                    const json& steering = (*meta)["orvik"]["steering"];
                    if (auto id = steering.find("requestId"); id != steering.end())
                        echoed = *id;
                }
            }
            if (requests) {
                for (OrvikPromptRequest& r : *requests) {
                    bool tracked = agent_chunk && orvik_tracked_ == r.prompt_id;
                    // Compares only the types JSON-RPC allows for a request id: string, number or
                    // null.
                    bool echo = echoed &&
                                (echoed->is_string() || echoed->is_number() || echoed->is_null()) &&
                                *echoed == r.request_id;
                    if (!tracked && !echo)
                        continue;
                    // The flag keeps later chunks of the same reply from confirming again. The
                    // search stops at the first match either way, so one update acknowledges at
                    // most one request.
                    if (!r.acknowledged) {
                        r.acknowledged = true;
                        confirm_prompt(r.prompt_id);
                    }
                    break;
                }
            }
        }
        // Pi confirms a steered prompt by echoing its user message under Zephrin's id.
        if (belongs && chat_.harness == Harness::Pi && kind == "user_message_chunk") {
            auto it = update.find("messageId");
            if (it != update.end() && it->is_string()) {
                if (auto id = submitted_prompt_id(it->get<std::string>()))
                    confirm_prompt(*id);
            }
        }
    }
    if (u.session_id == current_.id && update.is_object() &&
        update.value("sessionUpdate", "") == "config_option_update") {
        // The options change the model list and the model in force; nothing to dispatch.
        const bool orvik = chat_.harness == Harness::Orvik;
        // Built before the options are replaced, since the comparison below needs the list as it
        // was.
        json before = build_model_list(model_catalog_, current_.config_options, orvik);
        // A missing or malformed option list leaves the current options in force; the model in
        // force is still announced.
        auto options = update.find("configOptions");
        if (options != update.end() && options->is_array())
            current_.config_options = *options;
        json after = build_model_list(model_catalog_, current_.config_options, orvik);
        if (model_lists_differ(before, after)) {
            models_published_ = true;
            emit(chat_event::Models{std::move(after)});
        }
        if (auto model = current_session_model(current_.config_options, orvik))
            emit(chat_event::Model{std::move(*model)});
        return;
    }
    for (ChatEvent& e : dispatch_session_update(current_.dispatch, u.session_id, update, false)) {
        // The title is also kept in the chat's own record, which later saves are given.
        if (auto* title = std::get_if<chat_event::Title>(&e))
            chat_.title = title->title;
        emit(std::move(e));
    }
}

// Turns an adapter request into a form the chat can show and keeps its responder with it, so that
// the answer can be sent back later.
void Connection::handle_agent_request(RoutedRequest r) {
    // A request naming a session of neither this chat nor its sub-agents is not ours to show; its
    // dropped responder still answers the adapter.
    if (auto session = r.params.find("sessionId");
        r.params.is_object() && session != r.params.end() && session->is_string()) {
        const std::string& named = session->get_ref<const std::string&>();
        if (named != current_.id && !current_.dispatch.children.count(named))
            return;
    }
    std::string id = std::to_string(next_request_++);
    json params = complete_tool_call(std::move(r.params), current_.dispatch.open_tools);
    std::optional<RequestForm> form = read_agent_request(r.method, params, id);
    if (!form) {
        // A method that cannot be turned into a form is answered at once, so the adapter is not
        // left waiting. Its local id is used up all the same.
        r.responder->respond_error(kRpcMethodNotFound, "Method not found");
        return;
    }
    // Copied out before the form is moved into the table. The table entry is in place before the
    // event is queued, so an answer can find it.
    AgentRequest shown = form->request;
    requests_[id] = PendingAgentRequest{std::move(*form), r.responder};
    emit(chat_event::Request{std::move(shown)});
}

// With note false the item is applied without counting as activity, as when the inbox is drained
// at the end of a turn.
void Connection::handle_inbox_item(RoutedItem item, bool note) {
    if (auto* status = std::get_if<AccountStatus>(&item)) {
        emit(chat_event::Account{*status});
    } else if (auto* update = std::get_if<RoutedSessionUpdate>(&item)) {
        std::string kind =
            update->update.is_object() ? update->update.value("sessionUpdate", "") : "";
        bool ours = update->session_id == current_.id ||
                    current_.dispatch.children.count(update->session_id);
        // These kinds carry settings or session details rather than progress on the turn, so they
        // do not count as activity.
        if (note && ours && kind != "available_commands_update" && kind != "config_option_update" &&
            kind != "usage_update" && kind != "session_info_update") {
            note_activity(update->received);
        }
        apply_session_update(*update);
    } else if (auto* request = std::get_if<RoutedRequest>(&item)) {
        if (note)
            note_activity(request->received);
        handle_agent_request(std::move(*request));
    }
}

// The reply to a standalone prompt ends its turn.
void Connection::complete_prompt(InFlightPrompt done, const RpcReply& raw) {
    // Updates already waiting must be applied while the run is still current. Otherwise a last
    // chunk of text would be handled after the turn had ended and could no longer confirm its
    // prompt.
    while (auto item = lease_->inbox()->try_receive())
        handle_inbox_item(std::move(*item), false);
    // Done before the stale check, so a late reply still finishes its own Orvik request.
    bool acknowledged = finish_orvik_request(done.key.prompt);
    if (!run_.current || !(*run_.current == done.key))
        return;  // stale
    // An acknowledged Orvik request was delivered, whatever its reply says.
    if (acknowledged)
        run_.delivery = RunDelivery::Accepted;
    cancel_pending_requests();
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
                    if (c != b->end())
                        failure = &*c;
                }
            }
        }
        // A successful reply can carry a failure in its metadata. Only severity "error" turns the
        // result into an error; another value, or none, leaves the reply a success.
        if (failure && failure->is_object() && failure->value("severity", json()).is_string() &&
            (*failure)["severity"] == "error") {
            bool login = false;
            if (auto acts = failure->find("actions"); acts != failure->end() && acts->is_array()) {
                for (const auto& a : *acts)
                    login |= a.is_string() && a == "login";
            }
            if (login) {
                result = status_error(HarnessStatus::sign_in());
            } else {
                // The title is copied into the new error before the assignment replaces the JSON
                // that it points into.
                auto title = failure->find("title");
                result = Error(title != failure->end() && title->is_string()
                                   ? title->get<std::string>()
                                   : "The agent could not complete this request");
            }
        }
    }
    if (result.ok()) {
        // A turn may end without an agent chunk, for example when stopped early. The successful
        // reply then serves as proof of delivery, and the prompt leaves the queue here.
        if (auto prompt = take_pending_prompt(queue_.prompts, done.key.prompt)) {
            run_.delivery = RunDelivery::Accepted;
            record_sent_message(*prompt);
        }
    }
    PromptOutcome outcome;
    if (result.ok()) {
        // An absent stop reason reads as null, which differs from "cancelled", so the turn counts
        // as completed.
        bool cancelled =
            result->is_object() && result->value("stopReason", json()) == json("cancelled");
        outcome = cancelled ? PromptOutcome::Stopped : PromptOutcome::Completed;
    } else {
        // An error after acceptance means that the turn failed. Without acceptance nobody can tell
        // whether the prompt arrived, so the outcome stays uncertain.
        outcome = run_.delivery == RunDelivery::Accepted ? PromptOutcome::Failed
                                                         : PromptOutcome::Uncertain;
    }
    bool accepted = run_.delivery == RunDelivery::Accepted;
    if (run_.current == done.key) {
        // The key moves to the last run before the current one is cleared, because saves and
        // status events fall back on it to name the prompt.
        run_.last = done.key;
        run_.current.reset();
        run_.phase = RunPhase::Idle;
        run_.outcome = outcome;
        publish_run_status();
    }
    if (!result.ok()) {
        // An accepted prompt is not put back, since sending it again would repeat it; the queue is
        // just paused. An unaccepted one returns to the queue marked as failed and unconfirmed.
        if (!done.prompt || accepted) {
            queue_.paused = true;
            save_queue_and_publish();
            report_failure(result.error());
        } else {
            fail_prompt(*done.prompt, result.error(), true);
        }
    }
    // Saved after the run is closed, so the snapshot holds the idle phase and the final outcome.
    save_transcript_now_reporting();
    emit(chat_event::Busy{false});
}

}  // namespace zephrin::agent::connection
