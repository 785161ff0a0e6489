/*
 * Replaces an earlier user message by cutting the conversation just before it and sending the
 * edited prompt from there. `edit_message` drives this: it checks that an edit is possible, lets
 * `acp_fork_for_edit` move the chat to a branch, then saves a queue holding the edited prompt and
 * dispatches it. `find_edit_point` works out the cut from the message record alone, in a form that
 * depends on the harness. When there is no branch to open, `start_over` creates an empty session
 * instead. Each wait can change the connection's state, so the cut and the blocking conditions are
 * worked out again after a reload.
 */
#include "agent/acp/connection_state.h"
#include "agent/saved/native_reconcile.h"

namespace zephrin::agent::connection {
namespace {

// Nothing saved comes before the edited message, so a new session takes the place of a fork.
struct StartPoint {};
// Names the message in one of two ways. With a known native id only `message` is set. Otherwise
// `after` and `before` are the nearest user messages with native ids, and `prompts` holds what the
// user sent between them, with `index` picking the edited one. An unset neighbour means the range
// reaches that end of the record.
struct ClaudeTarget {
    std::optional<std::string> message;
    std::optional<std::string> after;
    std::optional<std::string> before;
    std::uint64_t index = 0;
    std::vector<std::vector<Json>> prompts;
};

// Points in the previous turn after which the conversation may be forked.
struct ReplyIds {
    // Newest first.
    std::vector<std::string> ids;
    // When set, the ids are candidates that must be checked against a reloaded record; otherwise
    // the first one is used as it is.
    bool codex = false;
};

// Where the conversation is cut for an edit.
using EditPoint = std::variant<StartPoint, ClaudeTarget, ReplyIds>;

// Either sign is enough: the prompt was accepted, or the harness has given the message an id of
// its own.
bool is_saved(const MessageEntry& m) {
    return m.accepted || m.native;
}

// Finds nothing for an agent message or an unconfirmed one, even when the id matches, so neither
// can be edited.
std::optional<std::size_t> saved_user_position(const MessageRecord& record, const std::string& id) {
    const auto& messages = record.messages();
    for (std::size_t k = 0; k < messages.size(); ++k) {
        if (messages[k].id == id && !messages[k].agent && is_saved(messages[k]))
            return k;
    }
    return std::nullopt;
}

// Changes nothing and asks no adapter, so it can be run before a reload and again after it.
Result<EditPoint> find_edit_point(const MessageRecord& record, const std::string& id) {
    const Harness harness = record.harness();
    if (harness == Harness::Orvik || (harness != Harness::Claude && !record.fork()))
        return Error("Native editing is not supported by this adapter");
    if (harness == Harness::Claude) {
        auto at = saved_user_position(record, id);
        if (!at)
            return Error("This message can’t be edited");
        const auto& messages = record.messages();
        ClaudeTarget target;
        if (messages[*at].native) {
            target.message = messages[*at].native;
            return EditPoint(std::move(target));
        }
        std::size_t first = 0, last = messages.size();
        // The decrement in the condition makes the walk start just before the message and end at
        // index 0; for the first message it does not run at all.
        for (std::size_t k = *at; k-- > 0;) {
            if (!messages[k].agent && messages[k].native) {
                target.after = messages[k].native;
                first = k + 1;
                break;
            }
        }
        for (std::size_t k = *at + 1; k < messages.size(); ++k) {
            if (!messages[k].agent && messages[k].native) {
                target.before = messages[k].native;
                last = k;
                break;
            }
        }
        // Example: user messages at 0, 2, 4 and 6, agent replies between them, native ids only on
        // 0 and 6, and 4 being edited. Then `first` is 1 and `last` is 6, the prompts are those of
        // 2 and 4, and `index` is 1.
        for (std::size_t k = first; k < last; ++k) {
            const MessageEntry& m = messages[k];
            if (m.agent || !is_saved(m))
                continue;
            // One missing prompt fails the whole lookup, even if it belongs to a neighbour,
            // because `index` is only meaningful when every saved prompt in the range is present.
            auto blocks = record.prompts().find(m.id);
            if (blocks == record.prompts().end())
                return Error("This message has no saved edit point yet");
            // Taken before the prompt is appended, so the current size is the position it is about
            // to get.
            if (k == *at)
                target.index = target.prompts.size();
            target.prompts.emplace_back(blocks->second.begin(), blocks->second.end());
        }
        return EditPoint(std::move(target));
    }
    if (record.controls().count(id))
        return Error("Goal controls have no native message to edit");
    auto at = saved_user_position(record, id);
    if (!at)
        return Error("This message can’t be edited");
    // An error returns from here at once. An empty list is no error: it means no saved turn comes
    // before this message.
    auto ids = ZTRY(previous_reply_edit_ids(record, *at));
    if (ids.empty())
        return EditPoint(StartPoint{});
    return EditPoint(ReplyIds{std::move(ids), harness == Harness::Codex});
}

// Unset ids are sent as null and not left out, so the request has the same keys for both ways of
// naming the message.
Json claude_fork_request(const ClaudeTarget& target) {
    auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json t = Json::object();
    t["message"] = text(target.message);
    t["after"] = text(target.after);
    t["before"] = text(target.before);
    t["index"] = target.index;
    t["prompts"] = Json::array();
    for (const auto& blocks : target.prompts)
        t["prompts"].push_back(Json(blocks));
    Json request = Json::object();
    request["target"] = std::move(t);
    return request;
}

}  // namespace

// Gives the reason an edit must wait, or none. Stopping is tested first, so a turn that is ending
// gets its own message and not the general one about waiting for the reply.
std::optional<std::string> Connection::edit_blocked(
    const std::optional<InFlightPrompt>& in_flight) const {
    if (run_.phase == RunPhase::Stopping)
        return "Wait for the turn to stop";
    const auto* orvik = current_.record.orvik_requests();
    if (run_.current || in_flight || !steering_.empty() || (orvik && !orvik->empty()))
        return "Wait for the reply before editing";
    if (background_busy())
        return "Stop background commands or agents before editing previous messages";
    return std::nullopt;
}

// A fresh session in place of a fork: only the goal controls of the kept transcript stay.
asio::awaitable<Result<std::vector<TranscriptItem>>> Connection::start_over(
    std::vector<TranscriptItem> kept) {
    // Copied before the new session is opened, because that call is handed `current_`, which holds
    // the record. The ids are added back below once the open has succeeded.
    std::set<std::string> controls = current_.record.controls();
    std::vector<TranscriptItem> reduced;
    for (TranscriptItem& item : kept) {
        if (controls.count(journal_item_id(item)))
            reduced.push_back(std::move(item));
    }
    Result<void> opened = co_await acp_new_session(current_, chat_, session_link());
    if (!opened.ok())
        co_return std::move(opened).error();
    for (const TranscriptItem& item : reduced)
        current_.record.add_control(journal_item_id(item));
    co_return reduced;
}

asio::awaitable<Result<std::vector<TranscriptItem>>> Connection::acp_fork_for_edit(
    const std::optional<InFlightPrompt>& in_flight, std::string message) {
    if (auto blocked = edit_blocked(in_flight))
        co_return Error(*blocked);
    // Collects what comes strictly before the edited message; that message and everything after it
    // are left out of the new transcript.
    std::vector<TranscriptItem> kept;
    bool found = false;
    for (const TranscriptItem& item : transcript_.items()) {
        if (std::holds_alternative<journal_item::User>(item) && journal_item_id(item) == message) {
            found = true;
            break;
        }
        kept.push_back(item);
    }
    if (!found)
        co_return Error("The selected app message is unavailable");
    // A first look at the record, so that a message that cannot be edited is refused before the
    // harness is asked for anything.
    Result<EditPoint> point = find_edit_point(current_.record, message);
    if (!point.ok())
        co_return std::move(point).error();

    // A user message that is neither accepted nor known by a native id leaves open what the
    // harness really has, which forces the reload below.
    bool unconfirmed = false;
    for (const MessageEntry& m : current_.record.messages())
        unconfirmed |= !m.agent && !is_saved(m);
    // Points into `point`, so it must not be used after `point` is assigned again below.
    auto* reply_ids = std::get_if<ReplyIds>(&*point);
    if ((reply_ids && reply_ids->codex) || unconfirmed) {
        // The harness's own history decides what it knows of the earlier messages.
        // Arguments are named: g++ 12 may destroy temporaries of a co_await expression twice.
        std::string current = current_.id;
        std::optional<std::vector<TranscriptItem>> no_boundary;
        Result<std::vector<TranscriptItem>> reloaded =
            co_await load_chat_session(current, true, std::move(no_boundary));
        if (!reloaded.ok())
            co_return std::move(reloaded).error();
        // The reload can change the record, so a cut worked out before it may no longer hold.
        point = find_edit_point(current_.record, message);
        if (!point.ok())
            co_return std::move(point).error();
    }
    // Asked a second time because a turn or background work may have started while the reload was
    // awaited.
    if (auto blocked = edit_blocked(in_flight))
        co_return Error(*blocked);

    // Still empty after the two branches below when the cut is the very start, or when the history
    // reader answers null. Both cases lead to `start_over`.
    std::optional<std::string> branch;
    // Until the branch is routed, requests for a session nobody has may be for it.
    RoutingTable::Opening opening;
    if (auto* ids = std::get_if<ReplyIds>(&*point)) {
        std::optional<std::string> last;
        for (const std::string& id : ids->ids) {
            // For other harnesses the list holds a single id, so the first is taken. For Codex the
            // newest id that the reloaded record knows with a native id is chosen.
            if (!ids->codex) {
                last = id;
                break;
            }
            const MessageEntry* m = current_.record.find(id);
            if (m && m->native) {
                last = id;
                break;
            }
        }
        if (!last)
            co_return Error(
                "The provider has no saved edit point for the previous turn. The conversation has "
                "not been changed.");
        json params = json::object();
        params["sessionId"] = chat_.session ? json(*chat_.session) : json(nullptr);
        params["cwd"] = chat_.directory.string();
        params["mcpServers"] = json::array();
        json fork = json::object();
        fork["version"] = 1;
        fork["messageId"] = *last;
        params["_meta"]["rezararez"]["air"]["fork"] = std::move(fork);
        std::string method = "session/fork";
        // Begun before the request goes out, because the new session's id is known only from the
        // reply. It lives to the end of this method and so also covers loading the branch.
        opening = RoutingTable::begin_opening(lease_->adapter()->routing);
        Result<json> reply = co_await request_within_bound(method, std::move(params));
        if (!reply.ok())
            co_return std::move(reply).error();
        auto id = reply->is_object() ? reply->find("sessionId") : reply->end();
        if (!reply->is_object() || id == reply->end() || !id->is_string())
            co_return Error("The harness did not fork the conversation");
        branch = id->get<std::string>();
    } else if (auto* target = std::get_if<ClaudeTarget>(&*point)) {
        ClaudeHistoryReader reader = context_->claude_history_reader();
        if (!reader)
            co_return Error("Claude is unavailable");
        Result<AgentRuntime*> rt = context_->runtime();
        if (!rt.ok())
            co_return rt.error();
        // The chat, the reader and the request are captured by value, so the blocking call works
        // on its own copies and not on the connection's state.
        ChatState chat = chat_;
        Json request = claude_fork_request(*target);
        auto ask = [reader, chat, request]() { return reader(chat, request); };
        Result<Json> answer = co_await (*rt)->run_blocking(ask);
        if (!answer.ok())
            co_return std::move(answer).error();
        // A string is the branch's session id and null means there is nothing to branch from; any
        // other answer is an error.
        if (answer->is_string()) {
            branch = answer->get<std::string>();
        } else if (!answer->is_null()) {
            co_return Error("The harness did not fork the conversation");
        }
    }
    if (!branch) {
        Result<std::vector<TranscriptItem>> fresh = co_await start_over(std::move(kept));
        co_return fresh;
    }
    std::string id = *branch;
    // The kept items go along with the load and mark where the branch's transcript ends.
    std::optional<std::vector<TranscriptItem>> boundary = std::move(kept);
    Result<std::vector<TranscriptItem>> opened =
        co_await load_chat_session(id, true, std::move(boundary));
    co_return opened;
}

// Has three outcomes: an empty list when no saved message comes before the position, ids when the
// previous turn can be forked from, and an error when that turn exists but carries no usable id.
Result<std::vector<std::string>> previous_reply_edit_ids(const MessageRecord& record,
                                                         std::size_t position) {
    const auto& messages = record.messages();
    const auto& controls = record.controls();
    if (position == 0)
        return std::vector<std::string>{};
    std::optional<std::size_t> start;
    // Finds the end of the previous turn: the nearest earlier message that is saved and is not a
    // goal control.
    for (std::size_t k = position; k-- > 0;) {
        if (controls.count(messages[k].id))
            continue;
        if (is_saved(messages[k])) {
            start = k;
            break;
        }
    }
    if (!start)
        return std::vector<std::string>{};
    std::vector<std::string> ids;
    // Walks back through that turn only, stopping at its user message. Example: a user message
    // with id A, replies with B and C, then the edited message. Codex gets C, B, A; the others get
    // just C.
    for (std::size_t k = *start + 1; k-- > 0;) {
        const MessageEntry& m = messages[k];
        if (!is_saved(m) || controls.count(m.id))
            continue;
        if (record.harness() == Harness::Codex) {
            if (m.native)
                ids.push_back(*m.native);
            if (!m.agent)
                break;
        } else {
            // The user message ends the search without giving an id, so a turn whose replies have
            // no native id ends in the error below.
            if (!m.agent)
                break;
            if (m.native) {
                ids.push_back(*m.native);
                break;
            }
        }
    }
    if (ids.empty())
        return Error(
            "The previous reply has no saved edit point. The conversation has not been changed.");
    return ids;
}

// An empty but successful lookup counts as editable, which is how the first message of a
// conversation gets into the list.
std::vector<std::string> editable_message_ids(const MessageRecord& record) {
    std::vector<std::string> out;
    const auto& messages = record.messages();
    for (std::size_t k = 0; k < messages.size(); ++k) {
        const MessageEntry& m = messages[k];
        if (m.agent || !is_saved(m) || record.controls().count(m.id))
            continue;
        if (previous_reply_edit_ids(record, k).ok())
            out.push_back(m.id);
    }
    return out;
}

// Every way out sends `EditDone` for the prompt's id, so the view learns the outcome whether the
// edit was refused, could not be saved or went through.
asio::awaitable<void> Connection::edit_message(std::optional<InFlightPrompt>& in_flight,
                                               chat_command::Edit command) {
    const std::uint64_t prompt_id = command.prompt.id;
    auto refuse = [&](const Error& error) {
        emit(chat_event::EditDone{prompt_id, false});
        report_failure(error);
    };
    // Follows the same harness rule as `find_edit_point`, so the two have to be changed together.
    bool forkable =
        chat_.harness == Harness::Claude || (chat_.harness != Harness::Orvik && fork_supported_);
    std::optional<std::string> blocked;
    if (!forkable) {
        blocked = "Not supported by this harness";
    } else if (auto waiting = edit_blocked(in_flight)) {
        blocked = waiting;
    } else if (command.session_id != current_.id) {
        // The message was chosen in a session that is no longer the current one, so the cut is not
        // tried on a different conversation.
        blocked = "The conversation changed";
    }
    if (blocked) {
        refuse(Error(*blocked));
        co_return;
    }
    std::string message = command.message_id;
    Result<std::vector<TranscriptItem>> entries = co_await acp_fork_for_edit(in_flight, message);
    if (!entries.ok()) {
        refuse(entries.error());
        co_return;
    }
    std::vector<TranscriptEntry> shown;
    for (const TranscriptItem& item : *entries)
        shown.push_back(transcript_entry_from_item(item));
    // Built as a separate copy, so `queue_` still holds the old state if saving fails.
    Queue queue;
    queue.prompts = clone_pending_prompts(queue_.prompts);
    // Keeps prompts that were queued before the cut from going out on their own in the new branch.
    // The edited prompt is dispatched by its id at the end.
    queue.paused = true;
    Queue::push_unique(queue.prompts, command.prompt, PromptStatus::queued());
    Result<void> saved;
    // An ephemeral chat writes nothing, and `saved` keeps its initial success.
    if (!ephemeral_) {
        saved = writer_ ? save_queue(stores(), chat_with_current_session(), queue, writer_.get())
                        : Result<void>(Error(std::string(texts::kWriterUnavailable)));
    }
    // The chat has already moved to the branch, so the view gets the new transcript even though
    // the edit itself is reported as not done.
    if (!saved.ok()) {
        emit(chat_event::EditDone{prompt_id, false});
        emit(chat_event::Forked{current_.id, std::move(shown)});
        // The old session is closed by now: the edited text stays in the queue, failed and
        // paused, rather than being lost with it.
        Queue::push_unique(queue_.prompts, command.prompt,
                           PromptStatus::failed("Couldn’t save queued input; queue paused: " +
                                                saved.error().to_string()));
        queue_.paused = true;
        emit(chat_event::QueueChanged{clone_pending_prompts(queue_.prompts), queue_.paused});
        report_failure(saved.error());
        co_return;
    }
    // Must come before the dispatch, which looks for the prompt by id and would not find it in the
    // old queue.
    queue_ = std::move(queue);
    emit(chat_event::Forked{current_.id, std::move(shown)});
    emit(chat_event::EditDone{prompt_id, true});
    co_await dispatch_prompt(in_flight, prompt_id);
}

}  // namespace zephrin::agent::connection
