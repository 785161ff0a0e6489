// What the chat view does for a slash command and for the clicks of the pending strip.

#include <algorithm>

#include "agent/updates/chat_messages.h"
#include "chat/composer/composer.h"
#include "chat/composer/slash_run.h"
#include "chat/model/conversation.h"
#include "chat/models/model_chooser.h"
#include "chat/pending/pending_strip.h"
#include "chat/resume/thread_picker.h"
#include "chat/view/chat_view.h"
#include "gui/window/window.h"

namespace zephrin::chat {

namespace {

namespace cmd = agent::chat_command;
using composer::Composer;
using composer::SlashCommand;

// A chat has one open picker: an open chooser closes before the resume picker takes its place.
void close_choice_picker(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    if (view.choosers().open != choosers::Popover::None)
        choosers::dismiss_choice_picker(view, window, cx);
}

}  // namespace

composer::Delivery ChatView::send_delivery(const gui::App& app) const {
    return composer::enter_queues(turn_state(app)) ? composer::Delivery::Queue
                                                   : composer::Delivery::Now;
}

// Gathers the turn's state from the controller anew on each call, so send_delivery decides on the
// present state and not on a remembered one.
composer::TurnState ChatView::turn_state(const gui::App& app) const {
    const Conversation& c = controller_.conversation();
    composer::TurnState turn;
    // Stopping also counts as running, since anything but Idle does; a turn being stopped sets
    // both flags.
    turn.running = c.run_state() != RunState::Idle;
    turn.stopping = c.run_state() == RunState::Stopping;
    turn.settings_changed = controller_.settings_changed();
    // A prompt counts as in flight while it is being sent and for as long as its id stays among
    // the submitted ones.
    turn.in_flight = c.sending() || !c.submitted_ids().empty();
    turn.undelivered =
        pending::undelivered_prompts(controller_.outbox().pending, controller_.outbox().paused);
    const auto* catalog = app.try_global<Catalog>();
    const std::optional<agent::PermissionMode> stored =
        catalog ? catalog->permission_mode(controller_.state().harness) : std::nullopt;
    // A missing catalog and a harness without a stored mode both become kNoPermissionMode, which
    // makes the two sides comparable as plain ints. With nothing stored and kNoPermissionMode
    // applied, permission_differs is false.
    const int stored_mode = stored ? static_cast<int>(*stored) : kNoPermissionMode;
    turn.permission_differs = stored_mode != controller_.applied_permission_mode();
    return turn;
}

void ChatView::run_slash_command(SlashCommand command, const std::string& argument,
                                 gui::Window& window, gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    const agent::ChatState& state = controller_.state();
    // Shared by the commands that finish within this chat. New, Resume with an argument and the
    // agent's own commands return without it, because they end in their own way.
    auto common_ending = [&] {
        set_composer_text("", window, cx);
        cx.notify();
    };
    switch (command) {
        case SlashCommand::Model:
            choosers::open_model_selector(*this, false, window, cx);
            common_ending();
            return;
        case SlashCommand::New: {
            // A fresh state for the same directory takes over the harness, model, reasoning and
            // service tier, and nothing else from the old chat. `state` refers to the controller's
            // own state, so the fields are copied before open_saved_chat runs.
            agent::ChatState next = agent::ChatState::create(state.directory);
            next.harness = state.harness;
            next.model = state.model;
            next.reasoning = state.reasoning;
            next.service_tier = state.service_tier;
            open_saved_chat(std::move(next), window, cx);
            return;
        }
        case SlashCommand::Usage:
        case SlashCommand::Session:
            // Usage also refreshes the account's usage.
            panels::PanelToggles::show(*this,
                                       command == SlashCommand::Usage
                                           ? panels::ToggledPanel::Usage
                                           : panels::ToggledPanel::Session,
                                       cx);
            common_ending();
            return;
        case SlashCommand::Resume: {
            // With `machine` set the command ends here: no picker, no error, and the typed text
            // stays in the composer.
            if (state.machine)
                return;
            if (!argument.empty()) {
                // A refused argument, such as one with a space inside, shows the usage text and
                // leaves the composer as it was, so the user can correct what was typed.
                if (!composer::resumable_session_id(argument)) {
                    controller_.set_error(std::string(composer::kResumeUsage));
                    sync_transcript(cx);
                    cx.notify();
                    return;
                }
                // Only the directory, the harness and the given session id go into the state to
                // open; the current model, reasoning and service tier are not copied as they are
                // for New.
                agent::ChatState chosen = agent::ChatState::create(state.directory);
                chosen.harness = state.harness;
                chosen.session = argument;
                chosen.recovery.reset();
                set_composer_text("", window, cx);
                close_choice_picker(*this, window, cx);
                // Both kinds of picker are closed on this path, the choosers by the call above and
                // the thread picker here, before the event goes out.
                composer_.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                    c.close_thread_picker(window, ccx);
                });
                panel_toggles_.hide_all();
                // The view does not open the session itself: it emits the state for a subscriber
                // to act on. `chosen` is moved from and must not be read afterwards.
                cx.emit(chat_view_event::OpenChat{std::move(chosen)});
                cx.notify();
                return;
            }
            // The picker is built on the outbox's connection. Without one no picker opens and the
            // panels stay as they are, yet the command still ends normally and resets the
            // composer's text.
            if (controller_.outbox().connection) {
                close_choice_picker(*this, window, cx);
                auto picker = resume::ThreadPicker::create(controller_.outbox().connection,
                                                           state.harness, window, app);
                composer_.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                    c.open_thread_picker(std::move(picker), window, ccx);
                });
                panel_toggles_.hide_all();
            }
            common_ending();
            return;
        }
        case SlashCommand::Fast: {
            // The decision depends on the controller's effective tier and reference model, not on
            // `state` alone; only the harness is taken from there.
            const composer::FastDecision decision =
                composer::fast_decision(state.harness, controller_.service_tier(),
                                        controller_.reference_model(), controller_.idle());
            // A refusal changes no setting. Unlike a refused session id, it still goes on to
            // common_ending, since there is no argument to correct.
            if (decision.kind == composer::FastDecision::Kind::Refuse) {
                controller_.set_error(decision.message);
                sync_transcript(cx);
            } else {
                // Applied at once, or after its confirmation.
                choosers::choose_setting(*this, picker::SettingKind::Speed, decision.tier, window,
                                         cx);
                choosers::update_choices(*this, window, cx);
            }
            common_ending();
            return;
        }
        case SlashCommand::Goal:
        case SlashCommand::GoalPause:
        case SlashCommand::GoalResume:
        case SlashCommand::GoalClear:
        case SlashCommand::Compact:
            // The agent's own commands go to it as text, queued or sent as Enter would.
            set_composer_text("/" + std::string(composer::slash_command_name(command)), window, cx);
            submit(send_delivery(app), window, cx);
            return;
    }
}

// Passes a click in the pending strip on to the controller. Cases that break reach the sync and
// redraw at the end; those that return skip both.
void ChatView::run_pending_action(const pending::PendingAction& action, gui::Window& window,
                                  gui::Context<ChatView>& cx) {
    using Kind = pending::PendingAction::Kind;
    switch (action.kind) {
        // Folding asks nothing of the controller, so there is nothing to sync here.
        case Kind::Fold:
            return;
        case Kind::Resume:
            controller_.send_command(cmd::ResumeQueue{});
            break;
        case Kind::Send:
            // A prompt is dispatched only while the controller is idle; otherwise the click does
            // nothing and the prompt stays where it was.
            if (!controller_.idle())
                return;
            controller_.send_command(cmd::Dispatch{action.prompt});
            break;
        case Kind::Edit:
            // Without a connection the outbox hands the prompt back at once; otherwise it comes
            // back as the connection's Taken event.
            if (std::optional<agent::Prompt> taken =
                    controller_.send_control(agent::queue_edit::Take{action.prompt}))
                load_prompt_into_composer(*taken, window, cx);
            break;
        case Kind::Remove:
            controller_.send_control(agent::queue_edit::Remove{action.prompt});
            break;
        case Kind::Move:
            controller_.send_control(
                agent::queue_edit::Move{action.prompt, action.target, action.after});
            break;
    }
    // Runs for Edit even when no prompt came back at once, so the transcript is synced with the
    // controller after each command or control sent above.
    sync_transcript(cx);
    cx.notify();
}

void ChatView::load_prompt_into_composer(const agent::Prompt& prompt, gui::Window& window,
                                         gui::Context<ChatView>& cx) {
    // The images go along with the text, so a queued prompt taken back for editing keeps its
    // attachments.
    load_into_composer(agent::Draft{prompt.text, prompt.images}, window, cx);
}

}  // namespace zephrin::chat
