/*
 * Runs one chat pane, from reading its saved input to saving it on close. The view starts with the
 * draft it was handed, reads the chat stores in the background and connects only when that is
 * done. Composer events are answered here: a message is sent, held until the agent is ready, or
 * set aside while its image marks are drawn. Changes go to `controller_` first, then
 * sync_transcript brings the rows and tool logs into line, and a notify redraws the pane.
 * Background work comes back through weak handles, so its result is dropped if the view has gone.
 */
#include "chat/view/chat_view.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "accounts/accounts.h"
#include "agent/acp/outbox_connection.h"
#include "agent/journal/drafts.h"
#include "agent/journal/saved_input.h"
#include "agent/saved/conversation_store.h"
#include "base/overloaded.h"
#include "chat/activity/activity.h"
#include "chat/completion/completions.h"
#include "chat/composer/composer.h"
#include "chat/composer/slash_run.h"
#include "chat/connection/agent_layer.h"
#include "chat/connection/event_task.h"
#include "chat/connection/harness_simulation.h"
#include "chat/images/start_sky.h"
#include "chat/model/conversation.h"
#include "chat/model/folder_move.h"
#include "chat/model/snapshot.h"
#include "chat/models/model_chooser.h"
#include "chat/panels/chat_panels.h"
#include "chat/tool_log/tool_log_view.h"
#include "chat/transcript/text_trim.h"
#include "chat/transcript/transcript.h"
#include "chat/transcript/transcript_links.h"
#include "chat/view/connection_host.h"
#include "common/system_wake.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/text/text_view.h"
#include "components/ui/builders.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "image_preview/annotation.h"
#include "machines/machine_registry_global.h"
#include "rate_limits/rate_limit_launch.h"
#include "rate_limits/rate_limit_meter.h"
#include "settings/settings.h"
#include "simulator_view/simulator_picker.h"
#include "usage_history/usage_state.h"

namespace zephrin::chat {

namespace {

// Draws the marks of `job` into their images off the main thread and hands the result to `then`.
gui::Task<void> render_annotations(
    gui::WeakEntity<ChatView> weak, gui::App& app,
    std::vector<image_preview::AnnotationSnapshot> job,
    std::function<void(ChatView&, Result<std::vector<image_preview::RenderedAnnotation>>,
                       gui::Context<ChatView>&)>
        then) {
    // The snapshots are moved into the background closure, so drawing touches nothing the main
    // thread may change meanwhile.
    gui::Task<Result<std::vector<image_preview::RenderedAnnotation>>> rendering =
        app.background_spawn(
            [job = std::move(job)] { return image_preview::render_annotated_attachments(job); });
    Result<std::vector<image_preview::RenderedAnnotation>> rendered = co_await rendering;
    (void)weak.update(
        app, [&](ChatView& v, gui::Context<ChatView>& cx) { then(v, std::move(rendered), cx); });
}

using namespace std::chrono_literals;
namespace ev = agent::chat_event;
namespace cmd = agent::chat_command;
using composer::Composer;

// Why Enter did nothing in a connected chat that knows no model to send with.
constexpr std::string_view kNoModelToSend = "Cannot send: no model is available";

// Compared with the remembered value by the settings observer, so that unrelated settings do not
// measure the whole transcript again. Without settings it answers false.
bool reserve_actions_space(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().reserve_message_actions_space;
}

// The window a chat view lives in, for work that arrives outside a window's own callbacks.
gui::Window* window_of(gui::App& app, uint64_t id) {
    return gui::find_window(app, id);
}

}  // namespace

// The catalog is created at the first request and shared by all chats of the application.
Catalog& catalog_of(gui::App& app) {
    return app.default_global<Catalog>();
}

// Joins two drafts into one, the first on top. "a" and "b" become "a", an empty line and "b"; if
// one text is empty the other is taken unchanged, without stray blank lines.
agent::Draft merge_drafts(const agent::Draft& first, const agent::Draft& second) {
    agent::Draft out;
    if (first.text.empty())
        out.text = second.text;
    else if (second.text.empty())
        out.text = first.text;
    else
        out.text = first.text + "\n\n" + second.text;
    // The images keep their order, first draft before second, and an image present in both is kept
    // twice.
    out.images = first.images;
    out.images.insert(out.images.end(), second.images.begin(), second.images.end());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Construction

gui::Entity<ChatView> ChatView::create(agent::ChatState state, gui::Window& window, gui::App& app) {
    return app.new_entity<ChatView>(
        [&](gui::Context<ChatView>& cx) { return ChatView(std::move(state), window, cx); });
}

namespace {

// The chat's saved input from the chat stores, read off the main thread: the newer saved draft
// state of the chat and its durable queue.
SavedInput read_saved_input(agent::AgentStores& stores, agent::ChatState state) {
    SavedInput out;
    // The load works on a copy, so that `state` is still as it was handed in if the load fails
    // halfway.
    agent::ChatState copy = state;
    Result<std::optional<agent::Queue>> loaded = agent::load_saved_input(stores, copy);
    if (!loaded.ok()) {
        // Errors travel back as text, because this runs off the main thread and the controller may
        // only be touched by finish_loading.
        out.state_error = loaded.error().to_string();
        copy = std::move(state);
        // The queue alone may still be readable.
        agent::ChatState probe = copy;
        // Only the queue is taken from this second read. Whatever it does to `probe` is thrown
        // away, and the chat keeps the state it was opened with.
        loaded = agent::load_saved_input(stores, probe);
    }
    // The two errors are independent: the state may be lost while the queue is recovered, in which
    // case `queue_error` stays empty.
    if (!loaded.ok())
        out.queue_error = loaded.error().to_string();
    else
        out.queue = std::move(*loaded);
    // A chat without a session has no stored conversation to look for. A conversation that cannot
    // be read is only logged, and the chat opens without its earlier messages.
    if (copy.session) {
        Result<std::optional<agent::Snapshot>> saved = agent::load_transcript(stores, copy);
        if (!saved.ok())
            std::fprintf(stderr, "Reading the saved conversation: %s\n",
                         saved.error().to_string().c_str());
        else if (*saved)
            out.conversation = std::move((*saved)->items);
    }
    out.state = std::move(copy);
    return out;
}

// `done` is the view's own step that applies what was read.
gui::Task<void> load_saved_input_task(gui::WeakEntity<ChatView> weak, gui::App& app,
                                      agent::ChatState state,
                                      void (ChatView::*done)(SavedInput, gui::Context<ChatView>&)) {
    // The stores are fetched on the main thread, before the task starts; the background part uses
    // only what it was given.
    gui::Task<SavedInput> reading =
        app.background_spawn([stores = context_stores(app), state = std::move(state)]() mutable {
            return read_saved_input(*stores, std::move(state));
        });
    SavedInput input = co_await reading;
    (void)weak.update(
        app, [&](ChatView& v, gui::Context<ChatView>& cx) { (v.*done)(std::move(input), cx); });
}

// Gives the composer's first content. An edit of an earlier message that was saved unfinished is
// added below the draft, so a draft "a" with an edit "b" shows both, separated by an empty line.
agent::Draft starting_draft(const agent::ChatState& state) {
    if (!state.recovery)
        return {};
    agent::Draft draft = state.recovery->draft;
    if (state.recovery->edit)
        draft = merge_drafts(draft, *state.recovery->edit);
    return draft;
}

}  // namespace

// The controller starts with an empty state; the real one reaches it through begin_loading here
// and restore in finish_loading. The composer must be filled before its events are bound, and the
// choosers attached before the transcript.
ChatView::ChatView(agent::ChatState state, gui::Window& window, gui::Context<ChatView>& cx)
    : focus_handle_(window.focus_handle()),
      composer_(cx.app().new_entity<Composer>(
          [&](gui::Context<Composer>& ccx) { return Composer(window, ccx); })),
      controller_(agent_context(cx.app()), agent::ChatState{}),
      sky_tint_(kDefaultSkyTint),
      bound_window_(window.id()) {
    gui::App& app = cx.app();
    // The clock holds a reference to the application, which therefore has to outlive the
    // conversation.
    controller_.conversation().set_clock([&app] { return app.now(); });
    // Observers of application globals.
    subscriptions_.push_back(
        cx.observe_global<common::SystemWake>([](ChatView& v, gui::Context<ChatView>& vcx) {
            // Waking the machine matters only if the controller finds something to check;
            // otherwise nothing is redrawn.
            if (v.controller_.check_after_wake()) {
                v.sync_transcript(vcx);
                vcx.notify();
            }
        }));
    // Only the space kept for message actions changes every row's height; any other setting
    // may change what the tool-call blocks show, so only their rows are measured again.
    reserve_actions_space_ = reserve_actions_space(app);
    subscriptions_.push_back(
        cx.observe_global<settings::Settings>([](ChatView& v, gui::Context<ChatView>& vcx) {
            const bool reserve = reserve_actions_space(vcx.app());
            // Every row changes its height in this case, so the whole list is measured again and a
            // followed end is restored.
            if (reserve != v.reserve_actions_space_) {
                v.reserve_actions_space_ = reserve;
                v.transcript_.remeasure();
                v.scroll_to_end_if_following();
            }
            // The sync measures only blocks it reports as changed. The loop below measures all
            // tool-call rows, because a setting can alter what a block shows without the sync
            // reporting it.
            v.sync_tool_logs(vcx);
            const Conversation& c = v.controller_.conversation();
            for (size_t i = 0; i < c.size(); ++i)
                if (std::holds_alternative<transcript_entry::Tools>(c.entry(i)))
                    v.remeasure(i);
            vcx.notify();
        }));
    // A saved machine added, renamed or removed relabels the chat at once.
    machine_ = machines::machine_label(state.machine, app);
    subscriptions_.push_back(
        cx.observe_global<machines::MachineRegistry>([](ChatView& v, gui::Context<ChatView>& vcx) {
            v.machine_ = machines::machine_label(v.controller_.state().machine, vcx.app());
            vcx.notify();
        }));
    // The usage panel draws the meter's figures.
    if (const auto* meter = app.try_global<rate_limits::UsageMeterGlobal>())
        subscriptions_.push_back(
            cx.observe(meter->meter,
                       [](ChatView&, const auto&, gui::Context<ChatView>& vcx) { vcx.notify(); }));

    // The composer starts from the draft the chat was handed; the stored one follows.
    if (!state.recovery)
        state.recovery = agent::Recovery::create();
    // Remembered so that finish_loading can tell whether the user has typed since: text that
    // differs from this is the user's own.
    initial_draft_ = starting_draft(state).text;
    composer_.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
        c.set_draft(initial_draft_, window, ccx);
        c.set_attachments(starting_draft(state).images, ccx);
    });
    // Bound only after the draft is in place, so filling the composer is not taken for typing by
    // the Changed handler.
    bind_composer(cx);

    // attach_transcript reads the popup host from `choosers_`, so this has to come first.
    choosers_ = choosers::attach(*this, cx);
    // Kept apart from the other subscriptions, because rebind_window replaces exactly these.
    window_subscriptions_ = observe_context(window, cx);
    attach_transcript(cx);
    last_rem_size_ = window.rem_size();
    controller_.begin_loading(state);
    // The state that snapshot compares with until finish_loading puts the stored one in its place.
    saved_ = state;
    // The chat stores are read in the background; the chat connects once its queue is known.
    load_task_.emplace(
        cx.spawn([state = std::move(state)](gui::WeakEntity<ChatView> weak, gui::App& a) mutable {
            return load_saved_input_task(std::move(weak), a, std::move(state),
                                         &ChatView::finish_loading);
        }));
}

// What the composer asks of the chat: every event it emits is answered here, in one place.
void ChatView::bind_composer(gui::Context<ChatView>& cx) {
    // The handlers look the window up by id each time and ignore the event if it has closed. That
    // also keeps them right after the view has moved to another window.
    subscriptions_.push_back(cx.subscribe<Composer::Changed>(
        composer_,
        [](ChatView& v, const auto&, const Composer::Changed&, gui::Context<ChatView>& vcx) {
            // A message held for sending belongs to the text as it was. Once the user changes the
            // draft it must not go out by itself.
            v.submission_.drop();
            vcx.emit(chat_view_event::InputChanged{});
            vcx.notify();
        }));
    subscriptions_.push_back(cx.subscribe<Composer::Submit>(
        composer_,
        [](ChatView& v, const auto&, const Composer::Submit& e, gui::Context<ChatView>& vcx) {
            if (gui::Window* w = window_of(vcx.app(), v.bound_window_))
                v.submit(e.delivery, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Composer::Cancel>(
        composer_,
        [](ChatView& v, const auto&, const Composer::Cancel&, gui::Context<ChatView>& vcx) {
            // Stop is sent only while the agent is busy, and the transcript is brought up to date
            // only if the command was accepted.
            if (v.controller_.busy() && v.controller_.send_command(cmd::Stop{})) {
                v.sync_transcript(vcx);
                vcx.notify();
            }
        }));
    subscriptions_.push_back(cx.subscribe<Composer::OpenFolder>(
        composer_,
        [](ChatView& v, const auto&, const Composer::OpenFolder&, gui::Context<ChatView>& vcx) {
            if (gui::Window* w = window_of(vcx.app(), v.bound_window_))
                FolderChooser::open(v, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Composer::CloseFolder>(
        composer_,
        [](ChatView& v, const auto&, const Composer::CloseFolder&, gui::Context<ChatView>& vcx) {
            if (gui::Window* w = window_of(vcx.app(), v.bound_window_))
                FolderChooser::close(v, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Composer::ChooseFolder>(
        composer_, [](ChatView& v, const auto&, const Composer::ChooseFolder& e,
                      gui::Context<ChatView>& vcx) { FolderChooser::choose(v, e.path, vcx); }));
    subscriptions_.push_back(cx.subscribe<Composer::Reconnect>(
        composer_,
        [](ChatView& v, const auto&, const Composer::Reconnect&, gui::Context<ChatView>& vcx) {
            // Asked for by the user: the automatic attempts start counting again.
            v.connection_.reset_attempts();
            if (gui::Window* w = window_of(vcx.app(), v.bound_window_))
                ConnectionHost::reconnect(v, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Composer::RunSlashCommand>(
        composer_, [](ChatView& v, const auto&, const Composer::RunSlashCommand& e,
                      gui::Context<ChatView>& vcx) {
            // A command picked in the composer has no argument; one typed with an argument comes
            // through submit instead.
            if (gui::Window* w = window_of(vcx.app(), v.bound_window_))
                v.run_slash_command(e.command, {}, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Composer::PendingCommand>(
        composer_, [](ChatView& v, const auto&, const Composer::PendingCommand& e,
                      gui::Context<ChatView>& vcx) {
            if (gui::Window* w = window_of(vcx.app(), v.bound_window_))
                v.run_pending_action(e.action, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Composer::ResumeChat>(
        composer_,
        [](ChatView&, const auto&, const Composer::ResumeChat& e, gui::Context<ChatView>& vcx) {
            // The view does not replace itself here. It passes the chosen state on, and its owner
            // decides how to open the chat.
            vcx.emit(chat_view_event::OpenChat{e.state});
            vcx.notify();
        }));
}

// Applies what the background read found, in a fixed order: draft, queue, children, old
// conversation, state, and only then the connection. The agent's events therefore meet a
// conversation that already holds its past.
void ChatView::finish_loading(SavedInput input, gui::Context<ChatView>& cx) {
    load_task_.reset();
    gui::Window* window = window_of(cx.app(), bound_window_);
    if (!window)
        return;
    agent::ChatState fresh = std::move(input.state);
    if (!fresh.recovery)
        fresh.recovery = agent::Recovery::create();
    // What the user typed meanwhile wins over the stored draft.
    const std::string stored = starting_draft(fresh).text;
    // If the chat started empty and "hi" was stored, an untouched composer now shows "hi"; had the
    // user typed "x" meanwhile, "x" would stay.
    if (composer_text(cx.app()) == initial_draft_ && stored != initial_draft_) {
        set_composer_text(stored, *window, cx);
        // Images the user attached during the read are kept, and the stored ones are then left
        // out.
        composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
            if (c.attachments().empty())
                c.set_attachments(starting_draft(fresh).images, ccx);
        });
    }
    // Missing when nothing was stored or the read failed; the controller's queue is then left
    // alone. The paused mark is restored with the prompts, so a queue the user had paused does not
    // start to run.
    if (input.queue) {
        controller_.restore_queue(std::move(input.queue->prompts), input.queue->paused);
    }
    controller_.conversation().restore_children(fresh.recovery->children);
    track_activity(cx);
    // The items are marked as replayed, which tells the conversation that they are history and not
    // news from the agent.
    if (!input.conversation.empty()) {
        for (agent::JournalItem& item : input.conversation)
            controller_.conversation().apply_item(std::move(item), Replaying::Yes);
        sync_transcript(cx);
    }
    // The controller gets the stored state only after the conversation is filled, and `saved_`
    // then takes the same state as the base for later snapshots.
    controller_.restore(fresh);
    saved_ = std::move(fresh);
    // The user is shown the cause of a lost queue, while the cause of a lost state goes to the
    // error stream and a fixed text stands for it in the chat.
    if (input.queue_error)
        controller_.defer_error(chat_texts::kCouldNotRecoverQueue + *input.queue_error);
    if (input.state_error) {
        std::fprintf(stderr, "Recovering saved chat: %s\n", input.state_error->c_str());
        controller_.defer_error(chat_texts::kCouldNotRecover);
    }
    // A message sent while the stores were read still goes out once the chat is ready.
    std::optional<PendingSubmit> pending = submission_.take();
    ConnectionHost::listen(*this, controller_.connect(catalog_of(cx.app())), *window, cx);
    // Held again and not sent from here: send_deferred picks it up when the chat is ready and
    // checks that the draft is still the same.
    submission_.hold(std::move(pending));
    cx.notify();
}

ChatView::~ChatView() = default;
ChatView::ChatView(ChatView&&) noexcept = default;
// replace_after_save uses this to put another chat into the same entity, so a member added to the
// view has to survive being moved.
ChatView& ChatView::operator=(ChatView&&) noexcept = default;

std::string ChatView::composer_text(const gui::App& app) const {
    return composer_.read(app).draft(app);
}

void ChatView::set_composer_text(std::string_view text, gui::Window& window,
                                 gui::Context<ChatView>& cx) {
    composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
        c.set_draft(text, window, ccx);
    });
}

void ChatView::choose_start(StartChoice choice, gui::Context<ChatView>& cx) {
    // The pane is a chat already, so there is nothing to replace.
    if (choice == StartChoice::Chat)
        return;
    // A terminal or a file in a folder that is gone would not open.
    if (choice != StartChoice::Browser && folder_gone(cx))
        return;
    // The view only announces the choice; replacing the pane is left to whoever listens.
    cx.emit(chat_view_event::ReplaceWith{choice});
}

// More than a question: if the folder is missing, the controller is told and the pane is updated,
// so a caller that gets true can simply return.
bool ChatView::folder_gone(gui::Context<ChatView>& cx) {
    // The directory of a chat on another machine lies on that machine, and looking for it on the
    // local disk would say nothing.
    if (controller_.state().machine)
        return false;
    std::error_code ec;
    // The overload with an error code does not throw. A path that cannot be examined counts as
    // gone, and so does one that now names a file.
    if (std::filesystem::is_directory(controller_.state().directory, ec))
        return false;
    controller_.lose_folder();
    sync_transcript(cx);
    cx.notify();
    return true;
}

std::vector<gui::Subscription> ChatView::observe_context(gui::Window& window,
                                                         gui::Context<ChatView>& cx) {
    std::vector<gui::Subscription> out;
    // Coming back to the window with the chat focused asks the agent for its current models: they
    // may have changed while the user was away.
    out.push_back(window.observe_activation(
        [weak = cx.weak_entity()](gui::Window& w, gui::App& app, bool active) {
            if (!active)
                return;
            (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>&) {
                // Checks focus and phase at the moment of activation. While connecting or
                // disconnected there is no agent that could answer the request.
                const ChatPhase& phase = v.controller_.phase();
                if (!w.contains_focused(v.focus_handle_) || phase.is(ChatPhase::Kind::Connecting) ||
                    phase.is(ChatPhase::Kind::Disconnected))
                    return;
                v.controller_.send_command(cmd::RefreshModels{});
            });
        }));
    // A simulated failure of this chat's harness takes effect at once: the chat starts again.
    out.push_back(cx.observe_global<HarnessSimulation>(
        [window_id = window.id()](ChatView& v, gui::Context<ChatView>& vcx) {
            // Failures simulated for another harness do not concern this chat.
            const auto* simulation = vcx.app().try_global<HarnessSimulation>();
            // A chat still reading its stored input connects once it has read it.
            if (!simulation || simulation->harness != v.controller_.state().harness || v.loading())
                return;
            gui::Window* w = window_of(vcx.app(), window_id);
            if (!w)
                return;
            ConnectionHost::reconnect(v, *w, vcx);
            choosers::update_choices(v, *w, vcx);
            vcx.notify();
        }));
    return out;
}

// Moves the view to another window. Menus, choosers and the picker were opened for the old window,
// so they are closed here and not carried over.
void ChatView::rebind_window(gui::Window& window, gui::Context<ChatView>& cx) {
    if (window.id() == bound_window_)
        return;
    reset_transient_state(cx);
    bound_window_ = window.id();
    // The assignment drops the old window's subscriptions, so its activation no longer reaches
    // this view.
    window_subscriptions_ = observe_context(window, cx);
    folder_.drop();
    picker_subscription_.reset();
    picker_.reset();
    composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
        if (c.thread_picker())
            c.close_thread_picker(window, ccx);
    });
    cx.notify();
}

// Clears what belongs to the moment on screen, such as open popups and a held press. The draft,
// the conversation and the connection are left as they are.
void ChatView::reset_transient_state(gui::Context<ChatView>& cx) {
    clear_activity(activity_);
    // The output polling starts again for the commands still running.
    track_activity(cx);
    // Marked as closed before the host is dismissed, so nothing that reacts to the dismissal finds
    // a popover still noted as open.
    choosers_->open = choosers::Popover::None;
    choosers_->model_chooser.reset();
    choosers_->levels_chooser.reset();
    choosers_->host.update(cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        if (h.is_open())
            h.dismiss(hcx);
    });
    composer_.update(cx.app(),
                     [&](Composer& c, gui::Context<Composer>& ccx) { c.release_press(ccx); });
    cx.notify();
}

void ChatView::set_sky_tint(uint32_t tint, gui::Context<ChatView>& cx) {
    if (tint == sky_tint_)
        return;
    sky_tint_ = tint;
    cx.notify();
}

// ---------------------------------------------------------------------------------------------
// Follow-ups of the agent's events

void ChatView::send_deferred(gui::Window& window, gui::Context<ChatView>& cx) {
    // The held message is left in place while the chat is not ready, or while a check after waking
    // is under way in a busy chat. A later call can still send it.
    if (!controller_.phase().is(ChatPhase::Kind::Ready) ||
        (controller_.wake_check() != WakeCheck::None && controller_.busy()))
        return;
    // From here on the message is no longer held. If the test below fails it is dropped, and its
    // text just stays in the composer.
    std::optional<PendingSubmit> pending = submission_.take();
    if (!pending)
        return;
    // The draft must be exactly what was held. With "fix" held and "fix it" in the composer,
    // nothing is sent, and the user decides when to send the new text.
    if (!controller_.readiness() || controller_.error() ||
        composer_text(cx.app()) != pending->text ||
        attachment_keys(composer_.read(cx.app()).attachments()) != pending->images)
        return;
    submit(pending->delivery, window, cx);
}

void ChatView::offer_agent_skills(const std::vector<agent::AvailableCommand>& commands,
                                  gui::Context<ChatView>& cx) {
    // Commands that come from a skill file can be mentioned like the skills found on disk.
    std::vector<completion::SkillEntry> entries;
    // Commands without a skill file are left out; there is nothing to mention for them.
    for (const agent::AvailableCommand& command : commands)
        if (command.skill_path)
            entries.push_back({command.name, command.description, *command.skill_path});
    auto completions = composer_.read(cx.app()).completions();
    completions.update(
        cx.app(), [&](completion::Completions& c, gui::Context<completion::Completions>& ccx) {
            // The folder and the harness are set before the agent's entries, so these are added to
            // the completions for the chat's present folder.
            c.update(controller_.state().directory, controller_.state().harness, ccx);
            c.set_agent_entries(std::move(entries), ccx);
        });
}

// ---------------------------------------------------------------------------------------------
// Submission

bool ChatView::accepts_prompts() const {
    // This view takes no prompts for a chat on another machine, whatever its phase.
    if (controller_.state().machine)
        return false;
    const ChatPhase& phase = controller_.phase();
    switch (phase.kind) {
        // Accepted although nothing can go out yet: submit holds the message until the chat is
        // ready.
        case ChatPhase::Kind::Connecting:
            return true;
        case ChatPhase::Kind::Disconnected:
            // A connection that was lost takes a prompt, and submit reconnects for it. A chat that
            // never got connected takes none until it is started again.
            return phase.was_connected;
        case ChatPhase::Kind::Ready:
            return controller_.readiness();
        case ChatPhase::Kind::ModelChanging:
            return false;
    }
    // Reached only if the phase holds none of the values listed above.
    return false;
}

std::optional<std::string> ChatView::send_note() const {
    if (controller_.state().machine)
        return std::nullopt;
    const ChatPhase& phase = controller_.phase();
    // Shown only while a message is really waiting, and it disappears together with the held
    // message.
    if (submission_.pending() && phase.is(ChatPhase::Kind::Connecting))
        return "Your message will be sent once " +
               std::string(agent::harness_display_name(controller_.state().harness)) + " is ready.";
    // A chat whose start failed sends nothing until it is started again: its failure is why.
    if (phase.is(ChatPhase::Kind::Disconnected) && !phase.was_connected && controller_.error())
        return panels::first_line(*controller_.error());
    // The stored refusal is compared with the present error, so the note goes away as soon as that
    // error is cleared or another one takes its place.
    if (submission_.refusal() && controller_.error() == submission_.refusal())
        return panels::first_line(*controller_.error());
    // Below this line the chat is connected but cannot send. An error is given as the reason
    // before the lack of models, since it is the more exact one.
    if (!phase.is(ChatPhase::Kind::Ready) || controller_.readiness())
        return std::nullopt;
    if (controller_.error())
        return panels::first_line(*controller_.error());
    if (controller_.models().empty())
        return std::string(kNoModelToSend);
    return std::nullopt;
}

bool ChatView::can_submit(const gui::App& app) const {
    if (!accepts_prompts())
        return false;
    // Either is enough: an image without text, or text that is more than white space.
    return !trim_white_space(composer_text(app)).empty() ||
           !composer_.read(app).attachments().empty();
}

void ChatView::explain_refusal(const gui::App& app) {
    // Only a cause the user can read and act on: a chat that is connected but has no model to
    // send with. A send still under way, a model change and a chat elsewhere explain themselves.
    if (controller_.error() || !controller_.phase().is(ChatPhase::Kind::Ready) ||
        controller_.state().machine || controller_.conversation().sending() ||
        controller_.readiness())
        return;
    // An Enter in an empty composer asks for nothing, so no error is raised for it.
    if (trim_white_space(composer_text(app)).empty() && composer_.read(app).attachments().empty())
        return;
    controller_.set_error(std::string(kNoModelToSend));
}

// Tries the cases in turn: slash command, missing folder, refusal, waiting for a connection,
// drawing image marks, sending. The composer keeps its content in all of them but the last, so no
// early return loses the draft.
void ChatView::submit(composer::Delivery delivery, gui::Window& window,
                      gui::Context<ChatView>& cx) {
    if (controller_.state().machine)
        return;
    const std::string text = composer_text(cx.app());
    const std::string_view trimmed = trim_white_space(text);
    // Looked at before can_submit, so a command can run even when the chat would take no prompt,
    // for example while no model is known.
    if (auto typed = composer::typed_slash_command(trimmed, controller_.state().harness)) {
        run_slash_command(typed->command, typed->argument, window, cx);
        return;
    }
    // can_submit comes first because folder_gone looks at the disk and can change the chat's
    // state; it should do neither for an empty draft.
    if (can_submit(cx.app()) && folder_gone(cx))
        return;
    if (!can_submit(cx.app())) {
        explain_refusal(cx.app());
        sync_transcript(cx);
        cx.notify();
        return;
    }
    const ChatPhase& phase = controller_.phase();
    if (phase.is(ChatPhase::Kind::Connecting) || phase.is(ChatPhase::Kind::Disconnected)) {
        if (phase.is(ChatPhase::Kind::Disconnected)) {
            // Pressing Enter counts as the user asking for a connection, so earlier failed
            // attempts no longer count against it.
            connection_.reset_attempts();
            ConnectionHost::reconnect(*this, window, cx);
        }
        // The text and the identity of the images are noted for the comparison in send_deferred.
        // This comes after the reconnect, and the draft stays visible in the composer until it is
        // really sent.
        submission_.hold(
            PendingSubmit{text, attachment_keys(composer_.read(cx.app()).attachments()), delivery});
        cx.notify();
        return;
    }
    (void)trimmed;
    // A second Enter while the marks are being drawn is ignored; otherwise the same message would
    // be prepared twice.
    if (submission_.preparing())
        return;
    {
        // Attachments whose marks were never drawn into them are rendered first; the message goes
        // out when that is done.
        const std::vector<agent::ImageAttachment>& attached =
            composer_.read(cx.app()).attachments();
        // Holds one snapshot for each attachment whose drawing can be read and has changes, in the
        // order of the attachments. composer_images_prepared depends on that order to match the
        // results.
        std::vector<image_preview::AnnotationSnapshot> job;
        for (const agent::ImageAttachment& image : attached)
            if (auto state = image.edit ? image_preview::read_drawing(image) : std::nullopt;
                state && !(*state)->is_unchanged())
                job.push_back((*state)->snapshot());
        if (!job.empty()) {
            // The task takes its own copies of the text and the attachments, because the composer
            // can change while the drawing runs.
            submission_.prepare(
                cx.spawn([job = std::move(job), images = attached, text, delivery](
                             gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
                    return render_annotations(
                        std::move(weak), app, std::move(job),
                        [images = std::move(images), text = std::move(text), delivery](
                            ChatView& v,
                            Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                            gui::Context<ChatView>& vcx) mutable {
                            v.composer_images_prepared(std::move(rendered), std::move(images),
                                                       std::move(text), delivery, vcx);
                        });
                }));
            cx.notify();
            return;
        }
    }
    // The text goes out as typed, with its outer white space; the trimmed form served only to
    // recognise a command.
    if (!controller_.submit_prompt(text, composer_.read(cx.app()).attachments(), delivery,
                                   catalog_of(cx.app()))) {
        // The chat could send, so the outbox refused it (a full disk under the state folder, a
        // closed connection): its error is why, and the composer, which keeps the text, says so.
        submission_.refused(controller_.error());
        sync_transcript(cx);
        cx.notify();
        return;
    }
    // Forgets an earlier refusal, so that send_note does not repeat it after a message has gone
    // through.
    submission_.refused(std::nullopt);
    if (new_chat_) {
        // Has to be done before sync_transcript below. That call clears `new_chat_` itself as soon
        // as the conversation has an entry, and the time at which the start screen begins to
        // collapse would then not be recorded.
        new_chat_ = false;
        start_collapse_ = cx.app().dispatcher().now();
    }
    // The composer is emptied only now that the prompt has been accepted. `text` is a copy, so the
    // Sent event below can still carry it.
    set_composer_text("", window, cx);
    composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
        c.set_attachments({}, ccx);
        c.close_thread_picker(window, ccx);
    });
    panel_toggles_.hide_all();
    sync_transcript(cx);
    cx.emit(chat_view_event::Sent{text});
    cx.notify();
}

void ChatView::composer_images_prepared(
    Result<std::vector<image_preview::RenderedAnnotation>> rendered,
    std::vector<agent::ImageAttachment> images, std::string text, composer::Delivery delivery,
    gui::Context<ChatView>& cx) {
    // Must come first: while a preparation is still noted, the submit call below would return
    // without sending.
    submission_.prepared();
    if (!rendered.ok()) {
        controller_.set_error(chat_texts::kCannotPrepareImage + rendered.error().to_string());
        sync_transcript(cx);
    } else {
        // Each attachment that was drawn becomes its rendering (by the identity of its bytes), also
        // when the composer changed meanwhile; the message goes out only when it did not.
        std::vector<agent::ImageAttachment> drawn = images;
        // Counts the renderings used so far and moves on only for attachments with changed marks.
        // With three attachments of which the second has none, rendering 0 goes to the first and
        // rendering 1 to the third.
        size_t next = 0;
        for (agent::ImageAttachment& image : drawn) {
            auto state = image.edit ? image_preview::read_drawing(image) : std::nullopt;
            // The same test that chose the images in submit. If one of the two changes, the other
            // must follow, or renderings end up on the wrong images.
            if (!state || (*state)->is_unchanged() || next >= rendered->size())
                continue;
            (*state)->load((*rendered)[next++]);
            image = image_preview::write_drawing(**state);
        }
        const std::vector<const void*> submitted = attachment_keys(images);
        // Compared before the composer's images are replaced, because a rendered image has new
        // bytes and would no longer match what was submitted.
        const bool same = composer_text(cx.app()) == text &&
                          attachment_keys(composer_.read(cx.app()).attachments()) == submitted;
        composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
            std::vector<agent::ImageAttachment> now = c.attachments();
            bool replaced = false;
            // Goes through the images the composer holds now, not those it held then. An image
            // removed meanwhile stays removed, and one added since is left untouched.
            for (agent::ImageAttachment& image : now)
                for (size_t i = 0; i < images.size(); ++i)
                    if (image.bytes == images[i].bytes && images[i].bytes != drawn[i].bytes) {
                        image = drawn[i];
                        replaced = true;
                        break;
                    }
            if (replaced)
                c.set_attachments(std::move(now), ccx);
        });
        // The message passes through submit from the start. This ends only if a drawing that was
        // just written reads back as unchanged; otherwise it would be queued for rendering again.
        if (same)
            if (gui::Window* window = gui::find_window(cx.app(), bound_window_))
                submit(delivery, *window, cx);
    }
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

// Each press undoes one thing, in the order find, folder chooser, simulator picker, thread picker,
// running agent. False tells the caller that the key was not used.
bool ChatView::handle_escape(gui::Window& window, gui::Context<ChatView>& cx) {
    if (find_.is_open()) {
        TranscriptFind::close(*this, window, cx);
        return true;
    }
    if (folder_.is_open()) {
        FolderChooser::close(*this, window, cx);
        return true;
    }
    if (picker_) {
        close_picker(window, cx);
        return true;
    }
    if (composer_.read(cx.app()).thread_picker()) {
        composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
            c.close_thread_picker(window, ccx);
        });
        return true;
    }
    // Tested last, so that closing an open panel with Escape does not also stop the agent's work.
    if (controller_.busy()) {
        controller_.send_command(cmd::Stop{});
        sync_transcript(cx);
        cx.notify();
        focus_input(window, cx.app());
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Saved state

agent::ChatState ChatView::snapshot(gui::App& app) {
    // Works on a copy of the controller's state and adds what only the view knows: the draft, the
    // open edit and the listed children. The running chat is not changed by it.
    agent::ChatState current = controller_.state();
    if (!current.recovery)
        current.recovery = agent::Recovery::create();
    current.recovery->draft = agent::Draft{composer_text(app), composer_.read(app).attachments()};
    // An edit that was opened but not altered is left out. Saved, it would come back through
    // starting_draft as extra text in the composer.
    if (message_editor_.edit() &&
        (message_editor_.edit()->sending || message_editor_.draft_changed(app)))
        current.recovery->edit = message_editor_.draft(app);
    else
        current.recovery->edit.reset();
    std::vector<agent::Child> children;
    for (const agent::Child* child : controller_.conversation().children().listed())
        children.push_back(*child);
    current.recovery->children = std::move(children);
    // The result is built against the state saved last, so `saved_` has to be kept in step with
    // the stores.
    return next_snapshot(std::move(current), saved_);
}

namespace {

// `next` waits inside the coroutine until the save is over and reaches the view together with the
// outcome, so the view can still decline to open it.
gui::Task<void> save_then_open(gui::WeakEntity<ChatView> weak, gui::App& app,
                               agent::ChatState current, agent::ChatState next) {
    gui::Task<Result<void>> saving =
        app.background_spawn([stores = context_stores(app), current = std::move(current)] {
            return agent::save_draft(*stores, current);
        });
    Result<void> saved = co_await saving;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        v.replace_after_save(std::move(saved), std::move(next), cx);
    });
}

// The closed chat's save, running off the main thread: the pane is gone, so the application shows
// a failure.
gui::Task<void> report_closed_chat_save(gui::App& app, gui::Task<Result<void>> saving) {
    // Waits for a save that is already running; nothing here starts it.
    Result<void> saved = co_await saving;
    if (saved.ok())
        co_return;
    std::string error = saved.error().to_string();
    std::fprintf(stderr, "Saving closed chat: %s\n", error.c_str());
    // A card shown while quitting would start its expiry then.
    if (app.is_quitting())
        co_return;
    // Without a registered reporter the line on the error stream is the only trace of the failure.
    if (const auto* failures = app.try_global<ChatSaveFailures>(); failures && failures->report)
        failures->report(app, error);
}

}  // namespace

void ChatView::open_saved_chat(agent::ChatState state, gui::Window&, gui::Context<ChatView>& cx) {
    agent::ChatState current = snapshot(cx.app());
    // The current chat is saved off the main thread first; only then is it replaced.
    replace_task_.emplace(cx.spawn([current = std::move(current), next = std::move(state)](
                                       gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
        return save_then_open(std::move(weak), app, std::move(current), std::move(next));
    }));
}

// The second half of open_saved_chat. If the save failed, the present chat stays open with an
// error, because replacing it would lose what could not be saved.
void ChatView::replace_after_save(Result<void> saved, agent::ChatState state,
                                  gui::Context<ChatView>& cx) {
    replace_task_.reset();
    if (!saved.ok()) {
        std::fprintf(stderr, "Saving the chat before resuming another: %s\n",
                     saved.error().to_string().c_str());
        controller_.set_error(std::string(chat_texts::kCouldNotSave));
        sync_transcript(cx);
        cx.notify();
        return;
    }
    gui::Window* window = window_of(cx.app(), bound_window_);
    if (!window)
        return;
    // The new chat is built in full while the old one still exists. It uses the same entity's
    // context, so its background read, which ends in finish_loading, finds the new chat in this
    // entity once it has been moved into place.
    ChatView next(std::move(state), *window, cx);
    // The old transcript must not read the conversation that goes with the old controller.
    transcript_view_.update(cx.app(),
                            [](Transcript& t, gui::Context<Transcript>&) { t.attach(nullptr); });
    *this = std::move(next);
    // The focus was in the old composer, which went with the old chat, so it is given to the new
    // one.
    focus_input(*window, cx.app());
    cx.emit(chat_view_event::Replaced{});
    cx.notify();
}

// The order matters: the conversation is settled and brought level with the outbox, then the
// snapshot is taken, and only after that are the edit, the transcript and the connection let go.
// Anything released earlier would be missing from the saved state.
void ChatView::close(gui::Context<ChatView>& cx) {
    Conversation& c = controller_.conversation();
    c.settle_pending();
    c.refresh(controller_.outbox());
    agent::ChatState state = snapshot(cx.app());
    // The saved state holds the open edit and the queue; what stays in this view may no longer
    // act: the edit goes, and a prompt still being sent is not known to have arrived.
    message_editor_.edit().reset();
    controller_.mark_unconfirmed();
    clear_activity(activity_);
    // Detached while the conversation still exists, since the transcript holds only a plain
    // pointer to it.
    transcript_view_.update(cx.app(),
                            [](Transcript& t, gui::Context<Transcript>&) { t.attach(nullptr); });
    if (thumbnails_)
        thumbnails_.update(cx.app(), [](Thumbnails& t, gui::Context<Thumbnails>&) { t.close(); });
    connection_.stop();
    controller_.drop_connection();
    // The save starts now, whatever becomes of the task that waits for its outcome.
    gui::Task<Result<void>> saving =
        cx.background_spawn([stores = context_stores(cx.app()), state = std::move(state)] {
            return agent::save_draft(*stores, state);
        });
    // The waiting task belongs to the application and is detached, because a task owned by this
    // view would end with it and a failed save would go unreported.
    cx.app()
        .spawn([saving = std::move(saving)](gui::App& app) mutable {
            return report_closed_chat_save(app, std::move(saving));
        })
        .detach();
}

// ---------------------------------------------------------------------------------------------
// Transcript sync

void ChatView::remeasure(size_t index) {
    // The conversation can be ahead of the list until the next sync, so an index without a row is
    // skipped. The range excludes its end: {3, 4} measures row 3 alone.
    if (index < transcript_.item_count())
        transcript_.remeasure_items({index, index + 1});
}

void ChatView::scroll_to_end_if_following() {
    // While find is open the view stays at the match it shows, even if the transcript is otherwise
    // being followed.
    if (!find_.is_open() && *follow_tail_)
        transcript_.scroll_to_end();
}

// To be called after changes to the controller or the conversation. It updates the rows, shifts
// the open edit, and then updates the tool logs and an open search, each of which relies on the
// rows being current.
void ChatView::sync_transcript(gui::Context<ChatView>& cx) {
    Conversation& c = controller_.conversation();
    if (!c.empty())
        new_chat_ = false;
    Transcript::SyncResult synced =
        transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
            return t.sync(c, transcript_chat(controller_), tcx);
        });
    // An edit anchored behind a removed entry moves up with it.
    for (size_t removed : synced.removed) {
        // An edit at row 5 moves to 4 when row 2 is removed and stays at 5 when row 7 is. Without
        // this the editor would be drawn at the wrong message.
        if (message_editor_.edit() && message_editor_.edit()->index > removed)
            --message_editor_.edit()->index;
    }
    // Comes after the transcript's sync, because the rows of changed blocks can be measured only
    // once the list has them.
    sync_tool_logs(cx);
    // Searching again is needed only when the text has changed; other updates leave the matches as
    // they were.
    if (synced.text_changed)
        TranscriptFind::refresh(*this, cx);
}

// ---------------------------------------------------------------------------------------------
// Focus and links

void ChatView::focus_input(gui::Window& window, gui::App& app) {
    // A pane too small for its composer takes the focus itself, so that keys still reach this
    // chat.
    if (too_small_) {
        window.focus(focus_handle_);
        return;
    }
    // While the simulator picker is shown it takes the composer's place as the target of the
    // focus.
    if (picker_) {
        picker_->read(app).focus(window, app);
        return;
    }
    composer_.update(app, [&](Composer& c, gui::Context<Composer>& ccx) { c.focus(window, ccx); });
}

void ChatView::open_simulator_picker(gui::Window& window, gui::Context<ChatView>& cx) {
    using simulator_view::SimulatorPicker;
    // A picker shown before goes with its subscription.
    picker_subscription_.reset();
    picker_ = SimulatorPicker::create(window, cx.app());
    picker_subscription_ = cx.subscribe<SimulatorPicker::Chosen>(
        *picker_,
        [window_id = window.id()](ChatView& v, const auto&, const SimulatorPicker::Chosen& chosen,
                                  gui::Context<ChatView>& c) {
            // A chosen device is passed on and the picker is left as it is. A choice without a
            // device means that the user backed out, and the picker is closed.
            if (chosen.device) {
                c.emit(chat_view_event::OpenSimulator{*chosen.device});
                return;
            }
            if (gui::Window* w = gui::find_window(c.app(), window_id))
                v.close_picker(*w, c);
        });
    cx.notify();
}

void ChatView::close_picker(gui::Window& window, gui::Context<ChatView>& cx) {
    picker_subscription_.reset();
    // Must be gone before focus_input runs, which would otherwise give the focus back to the
    // picker.
    picker_.reset();
    focus_input(window, cx.app());
    cx.notify();
}

// The popup host is made the first time the menu is opened and used again afterwards; the menu
// itself is built anew each time.
void ChatView::open_more_menu(gui::Point<> at, gui::Window& window, gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    if (!more_menu_)
        more_menu_ = app.new_entity<popup::PopupHost>(popup::PopupHost());
    auto self = cx.weak_entity();
    popup::MenuEntry entry(
        "Simulator", "icons/cellphone-fill.svg", [self](gui::Window& w, gui::App& a) {
            // A chat closed meanwhile ignores the choice.
            (void)self.update(
                a, [&](ChatView& v, gui::Context<ChatView>& c) { v.open_simulator_picker(w, c); });
        });
    auto menu = app.new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            m.push(popup::popup_menu_entry(entry));
            return m;
        });
    more_menu_->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at}, window, hcx);
        // The host gets the same entry as the menu, so both must be changed together when an item
        // is added.
        h.set_entries({entry});
    });
    cx.notify();
}

void ChatView::open_link(const std::string& target, gui::Context<ChatView>& cx) {
    // Links in the chat's panels follow the transcript's rules; a file link comes back as the
    // transcript's OpenPath event.
    transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
        // Called for every target, also for one that can only be copied; the test below then adds
        // the copying for that kind alone.
        t.open_chat_link(target, tcx);
    });
    // Text that is no web or file address can only be copied.
    if (classify_chat_link(target).kind == ChatLink::Kind::CopyOnly)
        ui::copy_text(target, cx.app());
}

}  // namespace zephrin::chat
