/*
 * Runs one background worker session at a time to write commit messages and turns its events into
 * state on the main thread. A generate call reuses or starts a session and queues a request; the
 * worker answers through an event queue that a detached loop polls. The loop hands each event to
 * the generator, which stores model data, emits the finished message or records an error. The
 * session pointer is the shared key: once it is cleared or replaced, the old loop stops by itself.
 */
#include "git_panel/message_generator.h"

#include "agent/acp/agent_context.h"
#include "agent_glue/agent_global.h"
#include "base/json_member.h"
#include "git_panel/texts.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::git_panel {
namespace {

namespace ge = commit_message::generator_event;
using nlohmann::json;

// How often the update task looks at the worker's events.
constexpr auto kUpdatePoll = std::chrono::milliseconds(50);

const settings::CommitMessageDefaults& defaults_of(const gui::App& app) {
    return settings::config_or_defaults(app).commit_message;
}

// The update loop of one session: the worker's events applied on the main thread until the
// session ends, is replaced, or the generator or its window goes.
gui::Task<void> run_updates(std::shared_ptr<commit_message::EventQueue> events,
                            gui::WeakEntity<MessageGenerator> self, uint64_t window_id,
                            std::function<bool(const MessageGenerator&)> current, gui::App& app) {
    // The entity and the window are looked up again on each round, since either may go away while
    // the loop waits on its timer.
    while (true) {
        auto generator = self.upgrade();
        gui::Window* window = gui::find_window(app, window_id);
        if (!generator || !window || !current(app.read(*generator)))
            co_return;
        bool closed = false;
        if (auto event = events->try_receive(&closed)) {
            bool goes_on = true;
            generator->update(app, [&](MessageGenerator& g, gui::Context<MessageGenerator>& c) {
                goes_on = g.apply_event(std::move(*event), *window, c);
            });
            if (!goes_on)
                co_return;
            // Going straight round again drains a burst without waiting: three queued events are
            // applied in one wake, with the liveness checks repeated between them.
            continue;
        }
        // The closed flag counts only when no event came out, so a result queued just before the
        // close is still applied.
        if (closed) {
            generator->update(app, [](MessageGenerator& g, gui::Context<MessageGenerator>& c) {
                g.apply_closed(c);
            });
            co_return;
        }
        co_await gui::timer(kUpdatePoll);
    }
}

}  // namespace

// The popup host can show other content later, so a stored picker counts as open only while the
// host's current content has the same id.
std::optional<gui::Entity<chat::picker::ChoicePicker>> MessageGenerator::chooser(
    const gui::App& app) const {
    if (!chooser_)
        return std::nullopt;
    auto host = popup_host_.upgrade();
    if (!host || app.read(*host).content().id() != chooser_->picker.id())
        return std::nullopt;
    return chooser_->picker;
}

// Turns false as soon as the harness in the settings differs from the session's, even though the
// old session lives on until the next ensure_session.
bool MessageGenerator::is_connected(const gui::App& app) const {
    return session_ && session_harness_ == defaults_of(app).harness;
}

// Leaves running_ and error_ to the caller. The worker's closure holds its own reference to the
// session, so the token and queues stay valid while it winds down.
void MessageGenerator::end_session() {
    if (!session_)
        return;
    session_->token.cancel();
    session_->requests.close();
    session_.reset();
}

// Does not notify; a caller that holds a context has to do that, as generate does at its end.
void MessageGenerator::fail(std::string error) {
    error_ = std::move(error);
    end_session();
    running_ = false;
}

void MessageGenerator::send_or_fail(commit_message::GeneratorRequest request) {
    if (!session_)
        return;
    auto sent = commit_message::send_generator_request(session_->requests, session_->token,
                                                       std::move(request));
    if (!sent)
        fail(sent.error().to_string());
}

// Returns the live session if the harness is unchanged, otherwise a new one. A null result means
// fail has already stored the error.
std::shared_ptr<MessageGenerator::Session> MessageGenerator::ensure_session(
    gui::Window& window, gui::Context<MessageGenerator>& cx) {
    const settings::CommitMessageDefaults defaults = defaults_of(cx.app());
    if (session_harness_ == defaults.harness && session_)
        return session_;
    // Model lists and details belong to the harness that reported them, so a switch drops them
    // along with the session.
    if (session_harness_ != defaults.harness) {
        end_session();
        running_ = false;
        session_harness_ = defaults.harness;
        models_.reset();
        model_details_.reset();
    }
    const auto* agents = cx.app().try_global<agent_glue::AgentGlobal>();
    if (!agents || !agents->context) {
        fail(std::string(commit_message::kDisconnected));
        return nullptr;
    }
    agent::AgentContext* context = agents->context;
    if (auto runtime = context->runtime(); !runtime) {
        fail(runtime.error().to_string());
        return nullptr;
    }
    end_session();
    auto session = std::make_shared<Session>();
    // The events outlive the session record for the update task, which reads them to the end.
    auto events = std::shared_ptr<commit_message::EventQueue>(session, &session->events);
    session->worker = cx.app().background_spawn([context, session, defaults] {
        commit_message::run_commit_message_generator(*context, defaults.harness, defaults.model,
                                                     session->requests, session->events,
                                                     session->token);
        // Closing the queue after the worker returns is what lets the update loop finish through
        // apply_closed when no final event ended it.
        session->events.close();
    });
    std::weak_ptr<Session> key = session;
    auto current = [key](const MessageGenerator& g) {
        // The null check matters: with the session gone on both sides, two empty pointers would
        // compare equal and the loop would take itself for current.
        return g.session_ && g.session_ == key.lock();
    };
    // Detached: it ends by itself at its next wake once its session is no longer the live one,
    // and is never dropped while it runs (an event it applies may start the next session).
    cx.app()
        .foreground_executor()
        .spawn_fn(run_updates, events, cx.weak_entity(), window.id(),
                  std::function<bool(const MessageGenerator&)>(current), std::ref(cx.app()))
        .detach();
    session_ = session;
    return session_;
}

void MessageGenerator::generate(const std::optional<git::Repository>& repository,
                                gui::Window& window, gui::Context<MessageGenerator>& cx) {
    if (!repository || running_)
        return;
    error_.reset();
    const settings::CommitMessageDefaults defaults = defaults_of(cx.app());
    // Without a model no session is started and running_ stays false, so generate can be called
    // again once one is chosen.
    if (!defaults.model) {
        open_model_chooser(window, std::string(texts::kChooseModelNotice), cx);
        cx.notify();
        return;
    }
    auto session = ensure_session(window, cx);
    if (session) {
        auto sent = commit_message::send_generator_request(
            session->requests, session->token,
            commit_message::GenerateRequest{repository->with_cancellation(session->token),
                                            defaults.model, defaults.reasoning, defaults.harness});
        if (sent)
            running_ = true;
        else
            fail(sent.error().to_string());
    }
    cx.notify();
}

// An idle session is left alone for reuse. Stopping a running one ends it, so the next generate
// starts a new worker but keeps the model data of the same harness.
void MessageGenerator::stop(gui::Context<MessageGenerator>& cx) {
    const bool was = running_;
    running_ = false;
    if (!was)
        return;
    end_session();
    cx.notify();
}

void MessageGenerator::dismiss_error(gui::Context<MessageGenerator>& cx) {
    error_.reset();
    cx.notify();
}

void MessageGenerator::choose_model(gui::Window& window, gui::Context<MessageGenerator>& cx) {
    open_model_chooser(window, std::nullopt, cx);
}

// Returns whether the update loop should go on: model data keeps the session, while a message, an
// unavailable model or a failure ends it.
bool MessageGenerator::apply_event(commit_message::GeneratorEvent event, gui::Window& window,
                                   gui::Context<MessageGenerator>& cx) {
    bool goes_on = true;
    if (auto* list = std::get_if<ge::Models>(&event)) {
        models_ = std::move(list->models);
    } else if (auto* details = std::get_if<ge::Model>(&event)) {
        model_details_ = std::move(details->model);
    } else if (auto* generated = std::get_if<ge::Generated>(&event)) {
        // Read before running_ is cleared below, since it decides whether the message is still
        // wanted.
        const bool was = running_;
        end_session();
        running_ = false;
        goes_on = false;
        // A message that comes after a stop or a failure is nobody's.
        if (was)
            cx.emit(CommitMessageGenerated{std::move(generated->message)});
    } else if (auto* gone = std::get_if<ge::ModelUnavailable>(&event)) {
        end_session();
        running_ = false;
        goes_on = false;
        std::optional<json> taken = std::move(model_details_);
        // A moved-from optional still holds a value, so it has to be emptied explicitly.
        model_details_.reset();
        std::string name = gone->model;
        if (taken && json_string(*taken, "id").value_or("") == gone->model)
            name = json_string(*taken, "name").value_or("");
        if (cx.app().has_global<settings::Settings>()) {
            settings::update_settings(cx.app(), [&](settings::Config& c) {
                // Compared again at the time of the update, so a different model chosen in the
                // meantime is kept.
                if (c.commit_message.model == gone->model) {
                    c.commit_message.model.reset();
                    c.commit_message.reasoning.reset();
                }
            });
        }
        // A chooser that is already open is left in place rather than replaced.
        if (!chooser(cx.app()))
            open_model_chooser(window, name + std::string(texts::kNoLongerAvailable), cx);
    } else if (auto* failed = std::get_if<ge::Failed>(&event)) {
        end_session();
        running_ = false;
        goes_on = false;
        error_ = std::move(failed->text);
    }
    refresh_choices(cx);
    cx.notify();
    return goes_on;
}

// Reached when the worker ends without a final event. That is an error only if a message was
// awaited; an idle worker's end passes silently.
void MessageGenerator::apply_closed(gui::Context<MessageGenerator>& cx) {
    if (running_)
        error_ = std::string(texts::kStoppedUnexpectedly);
    end_session();
    running_ = false;
    refresh_choices(cx);
    cx.notify();
}

}  // namespace zephrin::git_panel
