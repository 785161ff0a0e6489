#include "agent/acp/connection_state.h"

namespace zephrin::agent::connection {

// ---- commands ----

asio::awaitable<void> Connection::intake_submit(std::optional<InFlightPrompt>& in_flight,
                                                chat_command::Submit submit) {
    Result<void> checked = check_prompt_input(submit.prompt);
    if (!checked.ok()) {
        report_failure(checked.error());
        co_return;
    }
    if (writer_)
        remove_inflight_prompt(*writer_, submit.prompt.id);
    const std::uint64_t id = submit.prompt.id;
    if (is_previously_submitted(id)) {
        const MessageEntry* m = current_.record.find(message_id(id));
        if (m->accepted) {
            emit(chat_event::Sent{submit.prompt});
        } else if (!find_pending(id)) {
            Queue::push_unique(queue_.prompts, submit.prompt,
                               PromptStatus::failed(std::string(kAlreadySubmitted)));
        }
        save_queue_and_publish();
        co_return;
    }
    bool added = Queue::push_unique(queue_.prompts, submit.prompt, PromptStatus::queued());
    if (added && !submit.queue) {
        co_await dispatch_prompt(in_flight, id);
        co_return;
    }
    save_queue_and_publish();
}

void Connection::answer_request(const chat_command::AnswerRequest& answer) {
    auto it = requests_.find(answer.request_id);
    if (it == requests_.end())
        return;
    std::variant<json, std::string> reply =
        build_request_reply(it->second.form, answer.accepted, answer.answers);
    if (auto* refused = std::get_if<std::string>(&reply)) {
        // Stays pending, so the answer can be corrected.
        report_failure(Error(*refused));
        return;
    }
    PendingAgentRequest request = std::move(it->second);
    requests_.erase(it);
    request.responder->respond(std::get<json>(std::move(reply)));
    emit(chat_event::RequestClosed{answer.request_id});
}

void Connection::cancel_pending_requests() {
    auto requests = std::move(requests_);
    requests_.clear();
    for (auto& [id, request] : requests) {
        request.responder->respond(withdrawn_request_reply(request.form));
        emit(chat_event::RequestClosed{id});
    }
}

// The handlers of the commands a live connection serves at once, one per kind of command.
struct Connection::LiveCommands {
    Connection& s;
    std::optional<InFlightPrompt>& in_flight;

    void operator()(chat_command::EditQueue& c) {
        QueueEditResult r = Queue::apply_edit(s.queue_.prompts, c.edit);
        if (r.changed)
            s.save_queue_and_publish();
        if (r.taken)
            s.emit(chat_event::Taken{*r.taken});
    }
    void operator()(chat_command::ResumeQueue&) {
        s.queue_.paused = false;
        s.save_queue_and_publish();
    }
    void operator()(chat_command::Stop&) { s.stop_turn(); }
    void operator()(chat_command::AnswerRequest& c) { s.answer_request(c); }
    void operator()(chat_command::AwaitActivity& c) {
        s.activity_mark_ = c.since;
        if (s.last_activity_ && *s.last_activity_ > c.since) {
            s.emit(chat_event::Activity{*s.last_activity_});
            s.activity_mark_.reset();
        }
    }
    void operator()(chat_command::RefreshModels&) {
        if (s.chat_.harness == Harness::Pi) {
            // Pi's adapter refreshes its own catalog when asked.
            Result<void> sent =
                s.lease_->adapter()->connection->notify("_models/refresh", json::object());
            if (!sent.ok())
                s.report_failure(sent.error());
        } else {
            s.models_.request();
        }
    }
    // Submissions, dispatches, task stops, edits, model switches and session lists wait for the
    // adapter and are served by `serve_command`.
    void operator()(chat_command::Submit&) {}
    void operator()(chat_command::Dispatch&) {}
    void operator()(chat_command::StopTask&) {}
    void operator()(chat_command::Edit&) {}
    void operator()(chat_command::SetModel&) {}
    void operator()(chat_command::ListSessions&) {}
};

void Connection::stop_turn() {
    // Nothing queued goes out after a stop until the user resumes.
    queue_.paused = true;
    bool cancel = run_.current && run_.phase != RunPhase::Stopping;
    if (cancel)
        run_.phase = RunPhase::Stopping;
    save_transcript_now_reporting();
    save_queue_and_publish();
    publish_run_status();
    if (!cancel)
        return;
    json params = json::object();
    params["sessionId"] = current_.id;
    Result<void> sent = lease_->adapter()->connection->notify("session/cancel", params);
    if (!sent.ok()) {
        report_failure(sent.error());
    } else {
        cancel_pending_requests();
    }
}

void Connection::handle_command(std::optional<InFlightPrompt>& in_flight, ChatCommand command) {
    std::visit(LiveCommands{*this, in_flight}, command);
}

// ---- commands that wait for the adapter ----

// Sends a request and waits for its reply, at most the bound on the connection's clock.
asio::awaitable<Result<json>> Connection::request_within_bound(std::string method, json params) {
    auto reply = lease_->adapter()->connection->send_request(method, std::move(params));
    SteadyTime deadline = clock().now() + kAdapterAnswerBound;
    std::optional<RpcReply> got = co_await reply->wait(deadline, clock());
    if (!got)
        co_return Error("The harness did not answer " + method + " within 30 seconds");
    co_return reply_to_result(*got);
}

bool Connection::reply_outstanding(const std::optional<InFlightPrompt>& in_flight) const {
    const auto* orvik = current_.record.orvik_requests();
    return in_flight || !steering_.empty() || (orvik && !orvik->empty());
}

// Switches the session's model when nothing awaits a reply (moving to a fresh adapter when only
// the catalog offers it), then tells the view the model in force either way.
asio::awaitable<void> Connection::set_model(const std::optional<InFlightPrompt>& in_flight,
                                            chat_command::SetModel command) {
    std::optional<Error> failed;
    if (!reply_outstanding(in_flight)) {
        std::string setting = "model";
        json value = command.model;
        Result<void> changed = co_await change_config_option(setting, value);
        if (!changed.ok())
            failed = std::move(changed).error();
    }
    // The view holds back every send until this answer; a session that reports no model of its
    // own still answers, with none.
    std::optional<json> model =
        current_session_model(current_.config_options, chat_.harness == Harness::Orvik);
    emit(chat_event::Model{model ? std::move(*model) : json()});
    if (failed)
        report_failure(*failed);
}

// The harness's sessions for the chat's folder.
asio::awaitable<Connection::SessionListReply> Connection::fetch_session_list() {
    std::filesystem::path folder = chat_.directory;
    if (chat_.harness == Harness::Orvik) {
        Result<AgentRuntime*> rt = context_->runtime();
        if (!rt.ok())
            co_return SessionListReply(rt.error());
        auto resolve = [folder]() -> Result<std::filesystem::path> {
            std::error_code ec;
            std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
            if (ec)
                return os_error(folder.string(), ec.value());
            return canonical;
        };
        Result<std::filesystem::path> resolved = co_await (*rt)->run_blocking(resolve);
        if (!resolved.ok())
            co_return SessionListReply(resolved.error());
        folder = *resolved;
    }
    json params = json::object();
    params["cwd"] = folder.string();
    Result<json> reply = co_await request_within_bound("session/list", std::move(params));
    if (!reply.ok())
        co_return SessionListReply(std::move(reply).error());
    co_return SessionListReply(read_session_list(*reply, folder, chat_.harness));
}

bool Connection::orvik_request_in_flight() const {
    const auto* orvik = current_.record.orvik_requests();
    return orvik && !orvik->empty();
}

// Lists the harness's sessions for the chat's folder and answers the view's request; while an
// Orvik prompt request is in flight the request waits for it.
asio::awaitable<void> Connection::list_sessions(chat_command::ListSessions command) {
    if (!command.reply)
        co_return;
    if (orvik_request_in_flight()) {
        std::erase_if(session_list_waiters_, [](const auto& waiter) { return waiter->closed(); });
        session_list_waiters_.push_back(std::move(command.reply));
        co_return;
    }
    SessionListReply reply = co_await fetch_session_list();
    command.reply->try_send_value(std::move(reply));
}

asio::awaitable<void> Connection::serve_session_list_waiters() {
    if (session_list_waiters_.empty() || orvik_request_in_flight())
        co_return;
    auto waiters = std::move(session_list_waiters_);
    session_list_waiters_.clear();
    if (std::all_of(waiters.begin(), waiters.end(), [](const auto& w) { return w->closed(); }))
        co_return;
    SessionListReply reply = co_await fetch_session_list();
    for (const auto& waiter : waiters)
        waiter->try_send_value(reply);
}

// Asks the adapter to stop one background task; a failure is only logged, the task list tells the
// chat view whether the task ended.
asio::awaitable<void> Connection::stop_background_task(chat_command::StopTask command) {
    json params = json::object();
    params["sessionId"] = current_.id;
    params["asyncTaskId"] = command.task_id;
    Result<json> reply =
        co_await request_within_bound("_session/async_task/stop", std::move(params));
    if (!reply.ok())
        report_line("Stopping background task: ", reply.error());
}

// One command: those that wait for the adapter are awaited, the others are handled at once.
asio::awaitable<void> Connection::serve_command(std::optional<InFlightPrompt>& in_flight,
                                                ChatCommand command) {
    if (auto* model = std::get_if<chat_command::SetModel>(&command)) {
        chat_command::SetModel chosen = std::move(*model);
        co_await set_model(in_flight, std::move(chosen));
    } else if (auto* edit = std::get_if<chat_command::Edit>(&command)) {
        chat_command::Edit asked = std::move(*edit);
        co_await edit_message(in_flight, std::move(asked));
    } else if (auto* task = std::get_if<chat_command::StopTask>(&command)) {
        chat_command::StopTask asked = std::move(*task);
        co_await stop_background_task(std::move(asked));
    } else if (auto* list = std::get_if<chat_command::ListSessions>(&command)) {
        chat_command::ListSessions asked = std::move(*list);
        co_await list_sessions(std::move(asked));
    } else if (auto* submit = std::get_if<chat_command::Submit>(&command)) {
        chat_command::Submit asked = std::move(*submit);
        co_await intake_submit(in_flight, std::move(asked));
    } else if (auto* dispatch = std::get_if<chat_command::Dispatch>(&command)) {
        std::uint64_t id = dispatch->prompt_id;
        if (PendingPrompt* p = find_pending(id);
            p && p->status.kind == PromptStatus::Kind::Failed) {
            set_prompt_status(queue_.prompts, id, PromptStatus::queued());
        }
        co_await dispatch_prompt(in_flight, id);
    } else {
        handle_command(in_flight, std::move(command));
    }
}

}  // namespace zephrin::agent::connection
