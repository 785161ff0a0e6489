// The chat view's side of the activity panel: keeping the tracker in step with the conversation,
// the output task that reads the tails of the background commands' output files, and what the
// panel's controls ask of the chat (clear the goal, stop a command, open its output).

#include <algorithm>

#include "chat/activity/activity_panel.h"
#include "chat/composer/slash_command.h"
#include "chat/model/conversation.h"
#include "chat/view/chat_view.h"
#include "gui/window/window.h"

namespace zephrin::chat {

namespace {

namespace cmd = agent::chat_command;

// Once a second: the output files' tails, read off the main thread. Ends when the chat view is
// gone or drops the task.
// `apply` is the view's own step that takes the tails read.
gui::Task<void> activity_output_task(
    gui::WeakEntity<ChatView> weak, gui::App& app,
    void (ChatView::*apply)(std::unordered_map<std::string, std::string>,
                            gui::Context<ChatView>&)) {
    // Only the weak handle is held across the waits, so neither the pause nor a slow read keeps a
    // closed chat's view alive.
    for (;;) {
        // The wait comes first, so the first tails arrive no sooner than one interval after the
        // start.
        co_await gui::timer(kActivityOutputInterval);
        std::vector<std::pair<std::string, std::string>> files;
        // The file list is copied out here because the conversation belongs to the view and the
        // background read must not touch it. With a machine set the list stays empty, and the loop
        // goes on with an empty result.
        auto read = weak.update(app, [&](ChatView& v, gui::Context<ChatView>&) {
            if (!v.controller().state().machine)
                files = Conversation::background_output_files(
                    v.controller().conversation().background_work());
        });
        if (!read.ok())
            co_return;
        gui::Task<std::unordered_map<std::string, std::string>> reading =
            app.background_spawn([files = std::move(files)] { return read_output_tails(files); });
        std::unordered_map<std::string, std::string> outputs = co_await reading;
        // The view may have gone while the files were being read, so this update can fail even
        // though the one above succeeded.
        auto applied = weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
            (v.*apply)(std::move(outputs), cx);
        });
        if (!applied.ok())
            co_return;
    }
}

// Asks the composer's own candidate list, so the panel offers to clear the goal just where the
// slash command exists for that harness.
bool offers_goal_clear(agent::Harness harness) {
    const auto commands = composer::slash_command_candidates(harness);
    return std::find(commands.begin(), commands.end(), composer::SlashCommand::GoalClear) !=
           commands.end();
}

}  // namespace

// The event goes out only when the tracker reports a change, because the pane passes it on and the
// window saves the session for it.
void ChatView::track_activity(gui::Context<ChatView>& cx) {
    if (update_activity(activity_, controller_.conversation(), cx.app().dispatcher().now()))
        cx.emit(chat_view_event::Changed{});
}

// Replaces the whole map, so the tail of a command that is no longer listed disappears with the
// next pass.
void ChatView::set_activity_outputs(std::unordered_map<std::string, std::string> outputs,
                                    gui::Context<ChatView>& cx) {
    activity_.outputs = std::move(outputs);
    cx.notify();
}

// The submit stands last in the condition, so nothing is sent unless the chat is local, idle and
// has a goal and no prompt on its way. The transcript and the Sent event follow only an accepted
// prompt, while the redraw happens either way.
void ChatView::clear_goal(gui::Window&, gui::Context<ChatView>& cx) {
    const Conversation& c = controller_.conversation();
    if (!controller_.state().machine && c.goal() && !c.sending() && c.submitted_ids().empty() &&
        c.run_state() == RunState::Idle &&
        controller_.submit_prompt("/goal clear", {}, composer::Delivery::Now,
                                  catalog_of(cx.app()))) {
        sync_transcript(cx);
        cx.emit(chat_view_event::Sent{"/goal clear"});
    }
    cx.notify();
}

void ChatView::stop_background_command(const std::string& name, gui::Context<ChatView>& cx) {
    controller_.send_command(cmd::StopTask{name});
    sync_transcript(cx);
    cx.notify();
}

std::optional<gui::AnyElement> ChatView::render_activity(gui::Window& window,
                                                         gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    const Conversation& c = controller_.conversation();
    ActivityChat chat;
    chat.local = !controller_.state().machine;
    chat.folder = controller_.state().directory.string();
    chat.stale = controller_.wake_check() == WakeCheck::Failed;
    chat.goal_clear_offered = offers_goal_clear(controller_.state().harness);
    const bool model_known = controller_.reference_model() != nullptr;
    // Covers the idle and local conditions that clear_goal tests again, since the chat can change
    // between this drawing and the click.
    chat.can_send_now = chat.local && controller_.phase().is(ChatPhase::Kind::Ready) &&
                        c.run_state() == RunState::Idle && !c.sending() &&
                        c.submitted_ids().empty() && model_known;

    auto entity = cx.entity();
    // The handlers hold the view weakly, so the panel does not keep it alive; a click after the
    // view has gone does nothing.
    ActivityHandlers handlers;
    // The panel changes the activity state through this one handler, so each change is followed by
    // a redraw.
    handlers.update = [weak = entity.downgrade()](
                          gui::App& a, const std::function<void(ActivityState&)>& change) {
        (void)weak.update(a, [&](ChatView& v, gui::Context<ChatView>& vcx) {
            change(v.activity_);
            vcx.notify();
        });
    };
    handlers.clear_goal = [weak = entity.downgrade()](gui::Window& w, gui::App& a) {
        (void)weak.update(a,
                          [&](ChatView& v, gui::Context<ChatView>& vcx) { v.clear_goal(w, vcx); });
    };
    handlers.stop_command = [weak = entity.downgrade()](gui::App& a, const std::string& name) {
        (void)weak.update(a, [&](ChatView& v, gui::Context<ChatView>& vcx) {
            v.stop_background_command(name, vcx);
        });
    };
    handlers.open_output = [weak = entity.downgrade()](gui::App& a, const std::string& path) {
        (void)weak.update(a, [&](ChatView&, gui::Context<ChatView>& vcx) {
            vcx.emit(chat_view_event::OpenPath{path});
        });
    };

    ActivityPanel panel = render_activity_panel(activity_, c, chat, handlers, window, app);
    // Rendering happens many times, so the task is started at the first drawing that wants it, and
    // the stored task stops later drawings from starting a second loop.
    if (panel.wants_output_task && !activity_.output_task)
        activity_.output_task.emplace(cx.spawn([](gui::WeakEntity<ChatView> weak, gui::App& a) {
            return activity_output_task(std::move(weak), a, &ChatView::set_activity_outputs);
        }));
    return std::move(panel.element);
}

}  // namespace zephrin::chat
