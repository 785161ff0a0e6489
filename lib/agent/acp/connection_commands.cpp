#include "agent/acp/connection_state.h"

namespace zephrin::agent::connection {

// ---- commands ----

asio::awaitable<void> intake_submit(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                    chat_command::Submit submit) {
    Result<void> checked = check_prompt_input(submit.prompt);
    if (!checked.ok()) {
        report_failure(s, checked.error());
        co_return;
    }
    if (s.writer)
        remove_inflight_prompt(*s.writer, submit.prompt.id);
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
        co_return;
    }
    bool added = Queue::push_unique(s.queue.prompts, submit.prompt, PromptStatus::queued());
    if (added && !submit.queue) {
        co_await dispatch_prompt(s, in_flight, id);
        co_return;
    }
    save_queue_and_publish(s);
}

void answer_request(ConnectionState& s, const chat_command::AnswerRequest& answer) {
    auto it = s.requests.find(answer.request_id);
    if (it == s.requests.end())
        return;
    std::variant<json, std::string> reply =
        build_request_reply(it->second.form, answer.accepted, answer.answers);
    if (auto* refused = std::get_if<std::string>(&reply)) {
        // Stays pending, so the answer can be corrected.
        report_failure(s, Error(*refused));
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

namespace {

void stop_turn(ConnectionState& s) {
    // Nothing queued goes out after a stop until the user resumes.
    s.queue.paused = true;
    bool cancel = s.run.current && s.run.phase != RunPhase::Stopping;
    if (cancel)
        s.run.phase = RunPhase::Stopping;
    save_transcript_now_reporting(s);
    save_queue_and_publish(s);
    publish_run_status(s);
    if (!cancel)
        return;
    json params = json::object();
    params["sessionId"] = s.current.id;
    Result<void> sent = s.lease->adapter()->connection->notify("session/cancel", params);
    if (!sent.ok()) {
        report_failure(s, sent.error());
    } else {
        cancel_pending_requests(s);
    }
}

// The handlers of the commands a live connection serves at once, one per kind of command.
struct LiveCommands {
    ConnectionState& s;
    std::optional<InFlightPrompt>& in_flight;

    void operator()(chat_command::EditQueue& c) {
        QueueEditResult r = Queue::apply_edit(s.queue.prompts, c.edit);
        if (r.changed)
            save_queue_and_publish(s);
        if (r.taken)
            emit(s, chat_event::Taken{*r.taken});
    }
    void operator()(chat_command::ResumeQueue&) {
        s.queue.paused = false;
        save_queue_and_publish(s);
    }
    void operator()(chat_command::Stop&) { stop_turn(s); }
    void operator()(chat_command::AnswerRequest& c) { answer_request(s, c); }
    void operator()(chat_command::AwaitActivity& c) {
        s.activity_mark = c.since;
        if (s.last_activity && *s.last_activity > c.since) {
            emit(s, chat_event::Activity{*s.last_activity});
            s.activity_mark.reset();
        }
    }
    void operator()(chat_command::RefreshModels&) {
        if (s.chat.harness == Harness::Pi) {
            // Pi's adapter refreshes its own catalog when asked.
            Result<void> sent =
                s.lease->adapter()->connection->notify("_models/refresh", json::object());
            if (!sent.ok())
                report_failure(s, sent.error());
        } else {
            s.models.request();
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

}  // namespace

void handle_command(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                    ChatCommand command) {
    std::visit(LiveCommands{s, in_flight}, command);
}

// ---- commands that wait for the adapter ----

// Sends a request and waits for its reply, at most the bound on the connection's clock.
asio::awaitable<Result<json>> request_within_bound(ConnectionState& s, std::string method,
                                                   json params) {
    auto reply = s.lease->adapter()->connection->send_request(method, std::move(params));
    SteadyTime deadline = s.clock().now() + kAdapterAnswerBound;
    std::optional<RpcReply> got = co_await reply->wait(deadline, s.clock());
    if (!got)
        co_return Error("The harness did not answer " + method + " within 30 seconds");
    co_return reply_to_result(*got);
}

bool reply_outstanding(const ConnectionState& s, const std::optional<InFlightPrompt>& in_flight) {
    const auto* orvik = s.current.record.orvik_requests();
    return in_flight || !s.steering.empty() || (orvik && !orvik->empty());
}

// Switches the session's model when nothing awaits a reply (moving to a fresh adapter when only
// the catalog offers it), then tells the view the model in force either way.
asio::awaitable<void> set_model(ConnectionState& s, const std::optional<InFlightPrompt>& in_flight,
                                chat_command::SetModel command) {
    std::optional<Error> failed;
    if (!reply_outstanding(s, in_flight)) {
        std::string setting = "model";
        json value = command.model;
        Result<void> changed = co_await change_config_option(s, setting, value);
        if (!changed.ok())
            failed = std::move(changed).error();
    }
    // The view holds back every send until this answer; a session that reports no model of its
    // own still answers, with none.
    std::optional<json> model =
        current_session_model(s.current.config_options, s.chat.harness == Harness::Orvik);
    emit(s, chat_event::Model{model ? std::move(*model) : json()});
    if (failed)
        report_failure(s, *failed);
}

namespace {

using SessionListReply = Result<std::vector<ChatState>>;

// The harness's sessions for the chat's folder.
asio::awaitable<SessionListReply> fetch_session_list(ConnectionState& s) {
    std::filesystem::path folder = s.chat.directory;
    if (s.chat.harness == Harness::Orvik) {
        Result<AgentRuntime*> rt = s.context->runtime();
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
    Result<json> reply = co_await request_within_bound(s, "session/list", std::move(params));
    if (!reply.ok())
        co_return SessionListReply(std::move(reply).error());
    co_return SessionListReply(read_session_list(*reply, folder, s.chat.harness));
}

bool orvik_request_in_flight(const ConnectionState& s) {
    const auto* orvik = s.current.record.orvik_requests();
    return orvik && !orvik->empty();
}

}  // namespace

// Lists the harness's sessions for the chat's folder and answers the view's request; while an
// Orvik prompt request is in flight the request waits for it.
asio::awaitable<void> list_sessions(ConnectionState& s, chat_command::ListSessions command) {
    if (!command.reply)
        co_return;
    if (orvik_request_in_flight(s)) {
        std::erase_if(s.session_list_waiters, [](const auto& waiter) { return waiter->closed(); });
        s.session_list_waiters.push_back(std::move(command.reply));
        co_return;
    }
    SessionListReply reply = co_await fetch_session_list(s);
    command.reply->try_send_value(std::move(reply));
}

asio::awaitable<void> serve_session_list_waiters(ConnectionState& s) {
    if (s.session_list_waiters.empty() || orvik_request_in_flight(s))
        co_return;
    auto waiters = std::move(s.session_list_waiters);
    s.session_list_waiters.clear();
    if (std::all_of(waiters.begin(), waiters.end(), [](const auto& w) { return w->closed(); }))
        co_return;
    SessionListReply reply = co_await fetch_session_list(s);
    for (const auto& waiter : waiters)
        waiter->try_send_value(reply);
}

// Asks the adapter to stop one background task; a failure is only logged, the task list tells the
// chat view whether the task ended.
asio::awaitable<void> stop_background_task(ConnectionState& s, chat_command::StopTask command) {
    json params = json::object();
    params["sessionId"] = s.current.id;
    params["asyncTaskId"] = command.task_id;
    Result<json> reply =
        co_await request_within_bound(s, "_session/async_task/stop", std::move(params));
    if (!reply.ok())
        report_line("Stopping background task: ", reply.error());
}

// One command: those that wait for the adapter are awaited, the others are handled at once.
asio::awaitable<void> serve_command(ConnectionState& s, std::optional<InFlightPrompt>& in_flight,
                                    ChatCommand command) {
    if (auto* model = std::get_if<chat_command::SetModel>(&command)) {
        chat_command::SetModel chosen = std::move(*model);
        co_await set_model(s, in_flight, std::move(chosen));
    } else if (auto* edit = std::get_if<chat_command::Edit>(&command)) {
        chat_command::Edit asked = std::move(*edit);
        co_await edit_message(s, in_flight, std::move(asked));
    } else if (auto* task = std::get_if<chat_command::StopTask>(&command)) {
        chat_command::StopTask asked = std::move(*task);
        co_await stop_background_task(s, std::move(asked));
    } else if (auto* list = std::get_if<chat_command::ListSessions>(&command)) {
        chat_command::ListSessions asked = std::move(*list);
        co_await list_sessions(s, std::move(asked));
    } else if (auto* submit = std::get_if<chat_command::Submit>(&command)) {
        chat_command::Submit asked = std::move(*submit);
        co_await intake_submit(s, in_flight, std::move(asked));
    } else if (auto* dispatch = std::get_if<chat_command::Dispatch>(&command)) {
        std::uint64_t id = dispatch->prompt_id;
        if (PendingPrompt* p = find_pending(s, id);
            p && p->status.kind == PromptStatus::Kind::Failed) {
            set_prompt_status(s.queue.prompts, id, PromptStatus::queued());
        }
        co_await dispatch_prompt(s, in_flight, id);
    } else {
        handle_command(s, in_flight, std::move(command));
    }
}

}  // namespace zephrin::agent::connection
