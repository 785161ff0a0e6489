/*
 * Loads a harness session into the connection and makes it the current one. load_chat_session
 * claims and opens the session, then has acp_load_session build a LoadedSession from the adapter's
 * reply, the replayed updates and the stored transcript. That work goes into fresh dispatch and
 * record objects, so a failed load leaves current_ with the conversation it had. After
 * adopt_session succeeds, the new state replaces the old and the collected events are emitted.
 * Agent requests that arrive during the load are set aside in a list owned by the caller, so that
 * they outlive a failed load.
 */
#include "agent/acp/connection_state.h"
#include "agent/history/compacted.h"
#include "agent/history/native_session.h"
#include "agent/saved/native_reconcile.h"

namespace zephrin::agent::connection {

// ---- sessions ----

Result<void> Connection::next_conversation_generation() {
    // Refused before anything changes: a counter that wrapped to 0 would repeat old generations,
    // and a RunKey, which is the generation plus a prompt id, could then equal one from an earlier
    // conversation.
    if (generation_ == std::numeric_limits<std::uint64_t>::max()) {
        return Error(std::string(texts::kGenerationExhausted));
    }
    // From here on a key made under the previous generation no longer equals a new one, even for
    // the same prompt id. The run state and the running tasks and children belong to the previous
    // conversation, so they are cleared in the same step.
    ++generation_;
    run_.current.reset();
    run_.last.reset();
    run_.phase = RunPhase::Idle;
    run_.delivery = RunDelivery::Pending;
    run_.outcome.reset();
    running_tasks_.clear();
    running_children_.clear();
    return {};
}

SessionLink Connection::session_link() {
    // The link holds raw pointers and a callback on this connection, so it must not outlive
    // either; load_chat_session passes it as a temporary that lasts just for the awaited adoption.
    return SessionLink{lease_.get(), owner_.get(),
                       [this] { return next_conversation_generation(); }, open_deadline_};
}

// Claude keeps tool results and other machine input as user entries; they are not the user's words.
bool is_non_human_user_message(const MessageRecord& record, const json& update) {
    if (!update.is_object() || update.value("sessionUpdate", "") != "user_message_chunk")
        return false;
    // An entry without a string id cannot be looked up and counts as the user's own, so it is
    // shown rather than dropped.
    auto id = update.find("messageId");
    return id != update.end() && id->is_string() &&
           record.non_human_user_ids().count(id->get<std::string>());
}

namespace {

// The open's bound for a request about `session`: only what the adapter says about that session
// keeps the request waiting, not what it streams to the other chats it serves.
std::optional<AnswerDeadline> about_session(std::optional<AnswerDeadline> deadline,
                                            const std::string& session) {
    // An open without a deadline stays without one; there is no bound to tie to the session.
    if (deadline)
        deadline->session = session;
    return deadline;
}

// The model option of a load reply: the option "model" of category "model", else the first of
// that category.
const json* model_option(const json& reply) {
    // The returned pointer points into `reply`, so it is good only until the reply's options are
    // replaced.
    auto options = reply.is_object() ? reply.find("configOptions") : reply.end();
    if (!reply.is_object() || options == reply.end() || !options->is_array())
        return nullptr;
    const json* first = nullptr;
    for (const json& option : *options) {
        // The json() default makes a missing or non-string category compare unequal instead of
        // throwing.
        if (!option.is_object() || option.value("category", json()) != "model")
            continue;
        // An exact id wins wherever it stands: with options "effort" and then "model", both of
        // category "model", the first is remembered but the second is returned.
        if (option.value("id", json()) == "model")
            return &option;
        if (!first)
            first = &option;
    }
    return first;
}

bool current_value_is(const json* option, const std::string& model) {
    // A missing option counts as "not this model", so restore_model can pass the result of
    // model_option on without checking it for null.
    if (!option)
        return false;
    auto current = option->find("currentValue");
    return current != option->end() && current->is_string() && current->get<std::string>() == model;
}

// Codex's warning that a session resumes with another model than it was recorded with, naming
// the restored model both times: the restore answered it already.
bool is_resumed_model_warning(const json& update, const std::string& model) {
    if (update.value("sessionUpdate", json()) != "notice" ||
        update.value("severity", json()) != "warning")
        return false;
    // A notice that carries description text says more than the title matched below, so it is
    // kept.
    auto description = update.find("description");
    if (description != update.end() && description->is_string() &&
        !description->get<std::string>().empty())
        return false;
    auto title = update.find("title");
    if (title == update.end() || !title->is_string())
        return false;
    // The view refers to the string inside `update`; trimming it copies nothing and leaves the
    // update as it was.
    std::string_view text = title->get_ref<const std::string&>();
    const std::string head =
        "This session was recorded with model `" + model + "` but is resuming with `";
    const std::string tail =
        "`. Consider switching back to `" + model + "` as it may affect Codex performance.";
    if (text.substr(0, head.size()) != head)
        return false;
    // With model "a" and a title that resumes with "b", what is left starts "b`. Consider
    // switching"; the cut is found at 1 and the rest must equal the tail exactly. The name before
    // the cut is not compared with anything.
    text.remove_prefix(head.size());
    auto cut = text.find("`. Consider switching back to `");
    return cut != std::string_view::npos && text.substr(cut) == tail;
}

}  // namespace

// Puts the recorded model back in force for Codex; true when it was restored.
asio::awaitable<Result<bool>> Connection::restore_model(const std::string& session, json& reply,
                                                        const std::string& model) {
    const json* option = model_option(reply);
    // False is not a failure: the load goes on with the model the harness chose, and its warning
    // about the changed model then stays visible.
    if (!option)
        co_return false;
    bool offered = false;
    for (const OptionValue& v : option_values(*option))
        offered |= v.value == model;
    if (!offered)
        co_return false;
    // When the reply already names the recorded model, no request is sent and the check at the end
    // passes at once.
    if (!current_value_is(option, model)) {
        json params = json::object();
        params["sessionId"] = session;
        params["configId"] = option->value("id", json());
        params["value"] = model;
        std::string method = "session/set_config_option";
        std::optional<AnswerDeadline> bound = about_session(open_deadline_, session);
        Result<json> set =
            co_await acp_request(lease_->adapter()->connection, method, params, bound);
        if (!set.ok())
            co_return std::move(set).error().context(
                "Could not restore this conversation's selected model");
        // The load reply takes over the options from this answer, because load_chat_session later
        // adopts them as the session's current ones. An answer without options leaves null here,
        // which the check below turns into an error. `option` pointed into the replaced value and
        // must not be used after this.
        auto options = set->is_object() ? set->find("configOptions") : set->end();
        reply["configOptions"] =
            set->is_object() && options != set->end() ? *options : json(nullptr);
    }
    // The option is looked up again, and a successful answer is not taken as proof: the model must
    // really be the current value.
    if (!current_value_is(model_option(reply), model))
        co_return Error("The harness did not restore this conversation's selected model");
    co_return true;
}

// Runs `work` on the runtime's blocking pool.
template <typename F>
asio::awaitable<decltype(std::declval<F>()())> Connection::blocking(F work) {
    using R = decltype(work());
    Result<AgentRuntime*> rt = context_->runtime();
    // The error becomes an R, so `work` has to return a type that can be built from an Error, such
    // as a Result.
    if (!rt.ok())
        co_return R(rt.error());
    // `work` runs off the connection's own thread while this coroutine is suspended, so the
    // callers' lambdas capture copies of what they need and not the connection.
    co_return co_await (*rt)->run_blocking(std::move(work));
}

asio::awaitable<Result<LoadedSession>> Connection::acp_load_session(
    std::string id, std::optional<std::string> model, bool restore,
    std::vector<RoutedRequest>& held, std::optional<std::vector<TranscriptItem>> boundary) {
    std::string method = "session/load";
    json params = json::object();
    params["sessionId"] = id;
    params["cwd"] = chat_.directory.string();
    params["mcpServers"] = json::array();
    std::optional<AnswerDeadline> bound = about_session(open_deadline_, id);
    Result<json> loaded =
        co_await acp_request(lease_->adapter()->connection, method, params, bound);
    if (!loaded.ok())
        co_return std::move(loaded).error();
    LoadedSession out;
    out.reply = std::move(*loaded);

    // Set only when the recorded model is in force; it later decides whether the harness's warning
    // about a changed model is dropped from the replay.
    bool model_restored = false;
    if (chat_.harness == Harness::Codex && model) {
        Result<bool> restored = co_await restore_model(id, out.reply, *model);
        if (!restored.ok())
            co_return std::move(restored).error();
        model_restored = *restored;
    }

    // A copy that names the session being loaded, for the history and transcript lookups below.
    // chat_ itself gets the new id only after the session is adopted.
    ChatState chat = chat_;
    chat.session = id;
    out.dispatch = UpdateDispatchState::create(id, chat_.harness);
    out.record = MessageRecord(chat_.harness, lease_->adapter()->fork);
    TranscriptMirror mirror;

    std::vector<RoutedItem> replay;
    if (chat_.harness == Harness::Claude) {
        if (ClaudeHistoryReader reader = context_->claude_history_reader()) {
            auto ask = [reader, chat]() -> Result<std::set<std::string>> {
                Json request = Json::object();
                request["operation"] = "non-human-users";
                auto answer = ZTRY(reader(chat, std::move(request)));
                return read_non_human_users(json(answer));
            };
            Result<std::set<std::string>> ids = co_await blocking(ask);
            // Unlike the earlier history below, this failure ends the load: without the ids,
            // machine input would be shown as the user's words.
            if (!ids.ok())
                co_return std::move(ids).error();
            // Has to be in place before the replay loop, which asks this record which user
            // messages to skip.
            out.record.set_non_human_user_ids(std::move(*ids));
        }
        // The history before the last compaction, which the adapter does not replay.
        auto project = [chat]() -> Result<std::vector<Json>> {
            auto path = ZTRY(native_session_path(chat));
            return project_native_transcript(path);
        };
        // A missing or unreadable file only means no earlier history.
        Result<std::vector<Json>> earlier = co_await blocking(project);
        SteadyTime now = clock().now();
        // Pushed before the inbox is drained, so the history from before the compaction comes
        // ahead of what the adapter replayed.
        if (earlier.ok()) {
            for (Json& update : *earlier)
                replay.push_back(RoutedSessionUpdate{id, json(std::move(update)), now});
        }
    }
    // Taken without waiting: under ACP an agent streams the history before it answers
    // session/load, and that answer is already in.
    while (auto item = lease_->inbox()->try_receive())
        replay.push_back(std::move(*item));
    // Reloading the session it has: what the background work did meanwhile is shown first.
    if (id == current_.id) {
        for (ChatEvent& e : project_background_activity(current_.dispatch, replay))
            emit(std::move(e));
    }

    for (RoutedItem& item : replay) {
        if (auto* status = std::get_if<AccountStatus>(&item)) {
            out.events.push_back(chat_event::Account{*status});
        } else if (auto* request = std::get_if<RoutedRequest>(&item)) {
            held.push_back(std::move(*request));
        } else if (auto* routed = std::get_if<RoutedSessionUpdate>(&item)) {
            // The inbox can hold updates of other sessions; they must not enter this transcript.
            if (routed->session_id != id || !routed->update.is_object())
                continue;
            const json& update = routed->update;
            // `model` can be dereferenced here because model_restored is set only when a model was
            // given.
            if (model_restored && is_resumed_model_warning(update, *model))
                continue;
            if (is_non_human_user_message(out.record, update))
                continue;
            // Comes after the filters, so a skipped message leaves no id in the record.
            out.record.record_message_ids(update, true, std::nullopt);
            for (ChatEvent& e : dispatch_session_update(out.dispatch, id, update, true)) {
                // What makes up the transcript goes into the mirror and comes back as the result.
                // Child and background events are left out, and the rest wait in out.events until
                // the session has been adopted.
                if (std::holds_alternative<chat_event::Entry>(e) ||
                    std::holds_alternative<chat_event::AgentText>(e) ||
                    std::holds_alternative<chat_event::ToolOutput>(e)) {
                    mirror.apply(e);
                } else if (!std::holds_alternative<chat_event::Child>(e) &&
                           !std::holds_alternative<chat_event::Background>(e)) {
                    out.events.push_back(std::move(e));
                }
            }
        }
    }

    // This replay stands as the transcript when no restore is asked for, the writer is unavailable
    // or nothing is stored.
    out.transcript = mirror.items();
    if (restore && !writer_unavailable()) {
        Result<std::optional<Snapshot>> stored = load_transcript(stores(), chat);
        if (!stored.ok())
            co_return std::move(stored).error();
        if (*stored) {
            std::optional<std::string> interrupted = reopen_notice(**stored);
            // Passed to the reconciliation to be updated: a base set on return means the saved
            // transcript was kept, and the identity is then completed below and put back into the
            // record.
            LiveJournal live{out.record.identity(), std::nullopt, out.record.revision()};
            Result<Reconciled> merged =
                reconcile_with_native_history(**stored, mirror.items(), live, chat_.harness);
            if (!merged.ok())
                co_return std::move(merged).error();
            if (live.base) {
                // The saved transcript stays: so do the saved messages, or input delivered before
                // would look new and go out a second time.
                Identity kept = *live.base;
                std::set<std::string> known;
                for (const Message& m : kept.messages)
                    known.insert(m.id);
                // Merged by id with the saved message first: saved a, b and live b, c give a, b,
                // c, with b as it was saved.
                for (Message& m : live.identity.messages) {
                    if (known.insert(m.id).second)
                        kept.messages.push_back(std::move(m));
                }
                kept.prompts.insert(live.identity.prompts.begin(), live.identity.prompts.end());
                kept.aliases.insert(live.identity.aliases.begin(), live.identity.aliases.end());
                kept.controls.insert(live.identity.controls.begin(), live.identity.controls.end());
                live.identity = std::move(kept);
            } else {
                // Input the harness never confirmed stays in the conversation, so its record stays
                // too: sending it again must find the earlier attempt to retire it.
                std::set<std::string> shown, known;
                for (const JournalItem& item : merged->items)
                    shown.insert(journal_item_id(item));
                for (const Message& m : live.identity.messages)
                    known.insert(m.id);
                // A saved message is added when it is shown but not yet known. With a and b shown
                // and a known, saved a, b, c adds only b: a is there already, and c is no longer
                // in the conversation.
                for (const Message& m : (*stored)->identity.messages) {
                    if (shown.count(m.id) && known.insert(m.id).second)
                        live.identity.messages.push_back(m);
                }
            }
            out.record.restore(live.identity);
            out.base = std::move(live.base);
            out.transcript = std::move(merged->items);
            // The notice from the merge takes precedence; the one derived from the stored snapshot
            // is used only when the merge gave none.
            out.notice = merged->notice ? merged->notice : interrupted;
        }
    }
    // The branch is reconciled against the identity of the session still current, so this has to
    // happen before the caller adopts the new one. It comes after the restore, so that it works on
    // the merged transcript and record.
    if (boundary) {
        LiveJournal fresh{out.record.identity(), std::nullopt, out.record.revision()};
        Result<std::vector<JournalItem>> branch = reconcile_fork_boundary(
            *boundary, std::move(out.transcript), current_.record.identity(), fresh, chat_.harness);
        if (!branch.ok())
            co_return std::move(branch).error();
        out.record.restore(fresh.identity);
        out.transcript = std::move(*branch);
    }
    co_return out;
}

asio::awaitable<Result<std::vector<TranscriptItem>>> Connection::load_chat_session(
    std::string id, bool restore, std::optional<std::vector<TranscriptItem>> boundary) {
    // Claimed before it is opened, so a session that cannot be claimed is never opened here.
    Result<std::shared_ptr<SessionLock>> claimed = owner_->claim(id);
    if (!claimed.ok())
        co_return std::move(claimed).error();
    // Opened first, so the replayed history reaches this connection's inbox.
    Result<void> opened = co_await lease_->open_session(*owner_, id);
    if (!opened.ok())
        co_return std::move(opened).error();
    // Fixed now, while current_ still describes the session from before the load; the failure path
    // and the takeover below both depend on it.
    const bool same = id == current_.id;
    std::optional<std::string> model;
    // The model the running session reports wins over the one stored with the chat, which is used
    // only when the session names none.
    if (auto current =
            current_session_model(current_.config_options, chat_.harness == Harness::Orvik)) {
        model = (*current)["id"].get<std::string>();
    } else {
        model = chat_.model;
    }

    std::vector<RoutedRequest> held;
    Result<LoadedSession> loaded =
        co_await acp_load_session(id, model, restore, held, std::move(boundary));
    if (!loaded.ok()) {
        // What arrived meanwhile: requests stay visible and answerable (those the load took
        // first), background work is still shown; other updates are dropped.
        for (RoutedRequest& r : held)
            handle_agent_request(std::move(r));
        std::vector<RoutedItem> arrived;
        while (auto item = lease_->inbox()->try_receive())
            arrived.push_back(std::move(*item));
        if (same) {
            for (ChatEvent& e : project_background_activity(current_.dispatch, arrived))
                emit(std::move(e));
        }
        for (RoutedItem& item : arrived) {
            if (auto* status = std::get_if<AccountStatus>(&item)) {
                emit(chat_event::Account{*status});
            } else if (auto* request = std::get_if<RoutedRequest>(&item)) {
                handle_agent_request(std::move(*request));
            }
        }
        // A reload that failed leaves the session in use, so it stays open and claimed. Only a
        // different session, which nothing here has adopted, is closed and given back.
        if (!same) {
            lease_->acp_cancel_and_close_session(id);
            owner_->release(id);
        }
        co_return std::move(loaded).error();
    }
    // The first step that touches current_, reached only with a complete load in hand.
    Result<void> adopted = co_await adopt_session(current_, session_link(), id);
    if (!adopted.ok())
        co_return std::move(adopted).error();
    chat_.session = id;
    // These may be the options restore_model put into the reply. If they are missing or not an
    // array, the previous ones stay.
    if (auto options =
            loaded->reply.is_object() ? loaded->reply.find("configOptions") : loaded->reply.end();
        loaded->reply.is_object() && options != loaded->reply.end() && options->is_array()) {
        current_.config_options = *options;
    }
    // Without a restore the session is still adopted, but the connection keeps its own dispatch
    // state, record, base and notice, and only the transcript goes back to the caller.
    if (restore) {
        // Must come before the move below, which overwrites the dispatch state the background
        // activity is carried from.
        if (same)
            carry_background_activity(current_.dispatch, loaded->dispatch);
        current_.dispatch = std::move(loaded->dispatch);
        current_.record = std::move(loaded->record);
        base_identity_ = std::move(loaded->base);
        pending_notice_ = std::move(loaded->notice);
    }
    for (ChatEvent& e : loaded->events) {
        // Copied into the chat before the event is moved away by emit.
        if (auto* title = std::get_if<chat_event::Title>(&e))
            chat_.title = title->title;
        emit(std::move(e));
    }
    // Handled last, when the record and dispatch state of the loaded session are in place and its
    // events are out.
    for (RoutedRequest& r : held)
        handle_agent_request(std::move(r));
    // Not shown here: the caller decides what becomes of it. retire_earlier_attempt, for one,
    // corrects the items first and then passes them to emit_transcript.
    co_return std::move(loaded->transcript);
}

}  // namespace zephrin::agent::connection
