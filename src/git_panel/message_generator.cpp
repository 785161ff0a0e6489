#include "git_panel/message_generator.h"

#include "agent_glue/agent_global.h"
#include "settings/settings_global.h"

namespace zephrin::git_panel {

void MessageGenerator::generate(const git::Repository& repository, gui::App& app,
                                std::function<void(std::string)> on_message,
                                std::function<void()> changed) {
    if (session_)
        return;
    error_.reset();
    const agent_glue::AgentGlobal* agents = app.has_global<agent_glue::AgentGlobal>()
                                                ? &app.global<agent_glue::AgentGlobal>()
                                                : nullptr;
    if (!agents || !agents->context) {
        // The caller redraws: it is updating its view right now.
        error_ = std::string(commit_message::kDisconnected);
        return;
    }
    const settings::CommitMessageDefaults defaults =
        settings::config_or_defaults(app).commit_message;
    auto session = std::make_shared<Session>();
    session_ = session;
    (void)session->requests.try_send(
        commit_message::GenerateRequest{repository.with_cancellation(session->token),
                                        defaults.model, defaults.reasoning, defaults.harness});
    agent::AgentContext* context = agents->context;
    worker_ = app.background_spawn([context, session, defaults] {
        commit_message::run_commit_message_generator(*context, defaults.harness, defaults.model,
                                                     session->requests, session->events,
                                                     session->token);
        session->events.close();
    });
    // The worker's events reach the main thread here; a stopped session is no longer read.
    reader_ = app.foreground_executor().spawn_fn(
        [this, session, on_message = std::move(on_message),
         changed = std::move(changed)](gui::App& a) -> gui::Task<void> {
            (void)a;
            while (session_ == session) {
                bool closed = false;
                bool any = false;
                while (auto event = session->events.try_receive(&closed)) {
                    any = true;
                    if (auto* g = std::get_if<commit_message::generator_event::Generated>(&*event))
                        on_message(g->message);
                    else if (auto* f =
                                 std::get_if<commit_message::generator_event::Failed>(&*event))
                        error_ = f->text;
                    else if (auto* u =
                                 std::get_if<commit_message::generator_event::ModelUnavailable>(
                                     &*event))
                        error_ = "The model '" + u->model + "' is no longer available.";
                }
                if (session_ != session)
                    co_return;
                if (closed) {
                    session_.reset();
                    changed();
                    co_return;
                }
                if (any)
                    changed();
                co_await gui::timer(std::chrono::milliseconds(50));
            }
        },
        std::ref(app));
}

void MessageGenerator::stop() {
    if (!session_)
        return;
    session_->token.cancel();
    session_->requests.close();
    // The reader sees its session gone and ends by itself; it may be the caller (a message it
    // delivered can stop the generator), so its task is not dropped here.
    session_.reset();
}

}  // namespace zephrin::git_panel
