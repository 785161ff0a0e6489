/*
 * Ties a chat view to its agent's event channel and brings the connection back when it drops.
 * Listening starts a relay and a task that passes batches of events to the view; each event goes
 * through the controller, and the outcome it returns decides what else is told, saved or
 * restarted. A generation number, raised for each new connection, marks the batches, so those of a
 * replaced connection are refused. A lost connection leads to a delayed reconnect, which ends in
 * listening again. The static functions reach this state through the view they are given, not
 * through a pointer kept across awaits.
 */
#include "chat/view/connection_host.h"

#include "accounts/accounts.h"
#include "agent_glue/event_relay.h"
#include "base/overloaded.h"
#include "chat/activity/activity.h"
#include "chat/composer/composer.h"
#include "chat/connection/agent_layer.h"
#include "chat/connection/event_task.h"
#include "chat/model/conversation.h"
#include "chat/models/model_chooser.h"
#include "chat/tool_log/tool_log_view.h"
#include "chat/view/chat_view.h"
#include "gui/window/window.h"
#include "rate_limits/rate_limit_launch.h"
#include "rate_limits/rate_limit_meter.h"
#include "settings/settings.h"
#include "usage_history/usage_state.h"

namespace zephrin::chat {

namespace {

using namespace std::chrono_literals;
namespace ev = agent::chat_event;

// The wait grows with the attempt number: 500 ms, 1000 ms, then 1500 ms.
constexpr gui::Duration kReconnectStep = 500ms;
constexpr uint32_t kMaxReconnects = 3;

// Without a settings global the answer is false, so events are then not smoothed.
bool streams_smoothly(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().smooth_streaming;
}

gui::Task<void> event_loop_task(gui::WeakEntity<ChatView> weak, gui::App& app, uint64_t window_id,
                                gui::Receiver<agent::ChatEvent> events, uint64_t generation) {
    EventLoopHooks hooks;
    // Reads the setting anew at each call instead of fixing its value when the loop starts.
    hooks.smooth_streaming = [&app] { return streams_smoothly(app); };
    // False tells the loop that the batch had nowhere to go: the application is quitting, the
    // window is gone or the view is. True means only that the view was reached; a batch refused
    // for its old generation still gives true.
    hooks.apply = [weak, &app, window_id, generation](std::vector<agent::ChatEvent> batch) {
        if (app.is_quitting())
            return false;
        // Looked up by id for each batch, since a window pointer kept between batches could
        // outlive its window.
        gui::Window* window = gui::find_window(app, window_id);
        if (!window)
            return false;
        auto applied = weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
            ConnectionHost::apply_batch(v, std::move(batch), generation, *window, cx);
        });
        return applied.ok();
    };
    gui::Task<void> loop = chat_event_loop(std::move(events), app.dispatcher(), std::move(hooks));
    co_await loop;
}

gui::Task<void> reconnect_later(gui::WeakEntity<ChatView> weak, gui::App& app,
                                gui::Duration delay) {
    co_await gui::timer(delay);
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        // The chat may have changed during the wait. Only one that is still disconnected, and had
        // been connected before, is reconnected.
        const ChatPhase& phase = v.controller().phase();
        if (!phase.is(ChatPhase::Kind::Disconnected) || !phase.was_connected)
            return;
        // Asks the view for its window now, not before the wait, so a chat moved meanwhile
        // reconnects in its present window.
        gui::Window* window = gui::find_window(cx.app(), v.bound_window());
        if (!window)
            return;
        ConnectionHost::reconnect(v, *window, cx);
        cx.notify();
    });
}

}  // namespace

ConnectionHost::ConnectionHost() = default;
ConnectionHost::~ConnectionHost() = default;
ConnectionHost::ConnectionHost(ConnectionHost&&) noexcept = default;
ConnectionHost& ConnectionHost::operator=(ConnectionHost&&) noexcept = default;

// Clears the way for a new connection. The generation rises along with the dropped tasks, so a
// batch of the old connection that still arrives no longer matches.
void ConnectionHost::begin() {
    ++generation_;
    reconnect_task_.reset();
    event_task_.reset();
    relay_.reset();
}

void ConnectionHost::listen(ChatView& view,
                            std::shared_ptr<agent::Channel<agent::ChatEvent>> events,
                            gui::Window& window, gui::Context<ChatView>& cx) {
    ConnectionHost& self = view.connection_;
    view.submission_.drop();
    // A new connection starts a new session: the usage and session panels of the old one close.
    view.panel_toggles_.hide_all();
    // Must come before the new relay is stored, because it resets relay_, and before the task
    // below copies generation_. With generation 4 in use, the new task carries 5 and batches
    // marked 4 are ignored.
    self.begin();
    // The picker lists the sessions of the connection that is being replaced.
    if (view.composer_.read(cx.app()).thread_picker())
        view.composer_.update(cx.app(),
                              [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
                                  c.close_thread_picker(window, ccx);
                              });
    auto [relay, receiver] = start_event_relay(cx.app(), std::move(events));
    self.relay_ = std::move(relay);
    view.bound_window_ = window.id();
    self.event_task_.emplace(cx.spawn(
        [receiver = std::move(receiver), generation = self.generation_,
         window_id = view.bound_window_](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return event_loop_task(std::move(weak), app, window_id, std::move(receiver),
                                   generation);
        }));
}

void ConnectionHost::apply_batch(ChatView& view, std::vector<agent::ChatEvent> batch,
                                 uint64_t generation, gui::Window& window,
                                 gui::Context<ChatView>& cx) {
    const ConnectionHost& self = view.connection_;
    if (generation != self.generation_)
        return;
    for (agent::ChatEvent& event : batch) {
        // Checked again before each event: should applying one start another connection, the rest
        // of this batch belongs to the old one and is dropped.
        if (generation != self.generation_)
            return;
        apply(view, std::move(event), window, cx);
    }
}

// Applies one event in three steps: view state that depends on the old conversation is settled
// first, then the controller takes the event, then its outcome and the general syncs are carried
// out. The event is moved into the controller, so every test on it has to stand before that call.
void ConnectionHost::apply(ChatView& view, agent::ChatEvent event, gui::Window& window,
                           gui::Context<ChatView>& cx) {
    ChatController& controller = view.controller_;
    MessageEditor& editor = view.message_editor_;
    // Before the conversation sees the event.
    if (std::holds_alternative<ev::Error>(event) ||
        std::holds_alternative<ev::FolderMissing>(event) ||
        std::holds_alternative<ev::Closed>(event))
        view.submission_.drop();
    // A sent message clears the count of reconnects, so a later loss starts again from the
    // shortest wait.
    if (std::holds_alternative<ev::Sent>(event))
        view.connection_.reset_attempts();
    if (std::holds_alternative<ev::Forked>(event)) {
        // The restored session replaces every entry: nothing that pointed at the old ones stays.
        MessageEditor::stash(view, window, cx);
        clear_activity(view.activity_);
        view.activity_ = ActivityState();
        view.tool_logs_.update(cx.app(),
                               [](tool_log::ToolLogs& t, gui::Context<tool_log::ToolLogs>& tcx) {
                                   t.forget_all(tcx);
                               });
    }
    if (const auto* request = std::get_if<ev::Request>(&event)) {
        // A request asked again starts with an empty form.
        view.request_forms_.forget(request->request.id);
    }
    // The connection closed with an edit still under way, so the editor is released with its
    // contents kept. Its row is measured again.
    if (std::holds_alternative<ev::Closed>(event) && editor.edit() && editor.edit()->sending) {
        editor.edit()->sending = false;
        view.remeasure(editor.edit()->index);
        cx.emit(chat_view_event::Changed{});
    }

    EventOutcome outcome = controller.apply(std::move(event), catalog_of(cx.app()));

    view.track_activity(cx);
    if (outcome.title)
        cx.emit(chat_view_event::TitleChanged{*outcome.title});
    if (outcome.save)
        cx.emit(chat_view_event::Changed{});

    switch (outcome.follow_up) {
        case EventOutcome::FollowUp::None:
            break;
        case EventOutcome::FollowUp::TurnEnded:
            // The turn used some of the account's limits and wrote to the harness's session files.
            usage_history::wake_usage_history(cx.app());
            rate_limits::refresh_after_turn(cx.app(), controller.state().harness);
            break;
        case EventOutcome::FollowUp::Disconnected:
            view.connection_.schedule_reconnect(view, cx);
            break;
        case EventOutcome::FollowUp::HandedOn:
            // The payload is optional, and dereferencing it unchecked would be undefined when it
            // is empty.
            if (outcome.handed_on)
                std::visit(Overloaded{
                               [&](ev::Taken& taken) {
                                   view.load_prompt_into_composer(taken.prompt, window, cx);
                               },
                               [&](ev::Account& account) {
                                   accounts::apply_account_status(
                                       cx.app(), controller.state().harness, account.status);
                               },
                               [&](ev::UsageLimits& limits) {
                                   rate_limits::apply_reported_usage(
                                       cx.app(), controller.state().harness, limits.limits);
                               },
                               [&](ev::Commands& commands) {
                                   view.offer_agent_skills(commands.commands, cx);
                               },
                               [&](ev::EditDone& done) {
                                   // An answer counts only while an edit is being sent. After a
                                   // close has cleared the flag, a late answer changes nothing.
                                   if (!editor.edit() || !editor.edit()->sending)
                                       return;
                                   // Success removes the editor and returns the focus to the
                                   // composer; failure keeps the editor open for another try.
                                   if (done.ok) {
                                       editor.edit().reset();
                                       view.focus_input(window, cx.app());
                                   } else {
                                       editor.edit()->sending = false;
                                       view.remeasure(editor.edit()->index);
                                   }
                                   cx.emit(chat_view_event::Changed{});
                               },
                               // The run status is the connection's own record, saved with the
                               // conversation: the pane follows a turn through Busy and Error, so
                               // nothing on screen changes here.
                               [](const ev::Run&) {},
                           },
                           *outcome.handed_on);
            break;
    }

    // These run after every event, whatever the follow-up was, and after the controller has
    // changed, so the transcript, the held message, the answer forms and the choosers all see the
    // new state.
    view.sync_transcript(cx);
    view.send_deferred(window, cx);
    panels::RequestForms::follow(view, window, cx);
    choosers::update_choices(view, window, cx);
    cx.notify();
}

// Counts an attempt and lets go of the old loop and relay. With a limit of 3 it returns 1, 2 and
// 3, then nothing; in that last case it returns before touching the task or the relay.
std::optional<uint32_t> ConnectionHost::next_attempt(uint32_t limit) {
    if (attempts_ >= limit)
        return std::nullopt;
    const uint32_t attempt = ++attempts_;
    event_task_.reset();
    relay_.reset();
    return attempt;
}

void ConnectionHost::schedule_reconnect(ChatView& view, gui::Context<ChatView>& cx) {
    const ChatController& controller = view.controller_;
    // A chat whose state names a machine is not reconnected from here.
    if (controller.state().machine)
        return;
    if (!controller.phase().is(ChatPhase::Kind::Disconnected) || !controller.phase().was_connected)
        return;
    // The waiting reconnect takes the loop's place: the old loop is done.
    const std::optional<uint32_t> next = next_attempt(kMaxReconnects);
    if (!next)
        return;
    // The delay is worked out now and copied into the task: attempt 2 waits 2 × 500 ms, one
    // second.
    reconnect_task_.emplace(
        cx.spawn([delay = kReconnectStep * *next](gui::WeakEntity<ChatView> weak, gui::App& app) {
            return reconnect_later(std::move(weak), app, delay);
        }));
}

void ConnectionHost::reconnect(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    ChatController& controller = view.controller_;
    // An open edit is stashed while the conversation it belongs to is still in place, before the
    // controller starts over.
    MessageEditor::stash(view, window, cx);
    auto events = controller.reconnect(catalog_of(cx.app()));
    clear_activity(view.activity_);
    view.track_activity(cx);
    listen(view, std::move(events), window, cx);
    view.sync_transcript(cx);
    cx.notify();
}

// Handles two kinds of failed start and does nothing otherwise: a ready chat with an error and no
// models gets a full reconnect, and a chat that never connected and shows an error tries its start
// again.
void ConnectionHost::restart(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    ChatController& controller = view.controller_;
    // Connected without a model to send with (its discovery failed): a new connection discovers
    // the models again at once.
    if (controller.phase().is(ChatPhase::Kind::Ready) && controller.models().empty() &&
        controller.error()) {
        reconnect(view, window, cx);
        choosers::update_choices(view, window, cx);
        return;
    }
    // A chat that had been connected is left alone here; its return goes through the delayed
    // reconnect.
    if (!controller.phase().is(ChatPhase::Kind::Disconnected) || controller.phase().was_connected ||
        !controller.error())
        return;
    listen(view, controller.retry_start(), window, cx);
    choosers::update_choices(view, window, cx);
    cx.notify();
}

// Ends listening and cancels a waiting reconnect. The generation and the attempt count stay as
// they were.
void ConnectionHost::stop() {
    event_task_.reset();
    reconnect_task_.reset();
    relay_.reset();
}

}  // namespace zephrin::chat
