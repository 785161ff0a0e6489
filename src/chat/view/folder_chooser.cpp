/*
 * Moves a chat to another folder through a path field. open puts an input entity into the view's
 * chooser, and choose starts a coroutine that runs the file work off the main thread and brings
 * the result back to chosen_done. That closes the field and then either reports the error or
 * points the controller at the folder and hands the new connection's events to ConnectionHost.
 * change_allowed is asked at open, at choose and again after the work, because the chat can start
 * in between.
 */
#include "chat/view/folder_chooser.h"

#include "chat/controller.h"
#include "chat/model/conversation.h"
#include "chat/model/folder_move.h"
#include "chat/view/chat_view.h"
#include "components/input/input_state.h"
#include "components/theme/colors.h"
#include "gui/window/window.h"

namespace zephrin::chat {

namespace {

using components::InputState;

// The coroutine holds the view only weakly, so a view that goes away during the move is not kept
// alive and its result is dropped. The request is moved into the background job, which touches
// nothing of the view.
gui::Task<void> move_folder(gui::WeakEntity<ChatView> weak, gui::App& app,
                            FolderChangeRequest request) {
    gui::Task<Result<std::filesystem::path>> moving =
        app.background_spawn([request = std::move(request)] { return move_to_project(request); });
    Result<std::filesystem::path> moved = co_await moving;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        FolderChooser::chosen_done(v, std::move(moved), cx);
    });
}

}  // namespace

// The order of the tests matters: a chat with a machine is refused even when its folder is
// missing, while a missing folder allows the change even after the thread has started. Otherwise
// nothing may be sending, submitted or running.
bool FolderChooser::change_allowed(const ChatController& controller) {
    if (controller.state().machine)
        return false;
    if (controller.folder_missing())
        return true;
    const Conversation& c = controller.conversation();
    return !controller.thread_started() && !c.sending() && c.submitted_ids().empty() &&
           c.run_state() == RunState::Idle;
}

void FolderChooser::open(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    FolderChooser& self = view.folder_;
    const ChatController& controller = view.controller();
    if (!change_allowed(controller))
        return;
    std::filesystem::path start = controller.state().directory;
    if (controller.folder_missing())
        start = nearest_existing_folder(start);
    auto input = cx.app().new_entity<InputState>([&](gui::Context<InputState>& icx) {
        return InputState(window, icx).placeholder(chat_texts::kFolderPlaceholder);
    });
    input.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.set_value(start.string(), icx);
        s.select_all(icx);
        s.focus(window, icx);
    });
    self.input_ = std::move(input);
    self.turn(true, cx.app().now());
    cx.notify();
}

// A turn reverses only when the direction differs and the last transition still runs. Opened at t
// and closed at t + 100 ms, it takes the reversed start; closed at t + 400 ms, or opened again at
// t + 100 ms, it starts at the moment of the turn.
void FolderChooser::turn(bool opening, gui::TimePoint now) {
    if (transition_ && opening_ != opening &&
        components::theme::transition_running(*transition_, now))
        transition_ = components::theme::transition_reversed_start(*transition_, now);
    else
        transition_ = now;
    opening_ = opening;
}

void FolderChooser::close(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    view.folder_.task_.reset();
    end(view, window, cx);
}

void FolderChooser::end(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    FolderChooser& self = view.folder_;
    if (!self.input_)
        return;
    // The focus has to be read before the field is reset, since afterwards there is no input left
    // to ask.
    const bool focused = self.input_->read(cx.app()).is_focused(window);
    self.input_.reset();
    // The field goes with its fold, so the composer's toolbar unfolds again.
    self.turn(false, cx.app().now());
    if (focused)
        view.focus_input(window, cx.app());
    cx.notify();
}

// A check under way is left alone here: chosen_done still runs, and end then returns early because
// there is no field.
void FolderChooser::drop() {
    input_.reset();
    transition_.reset();
}

void FolderChooser::choose(ChatView& view, std::string chosen, gui::Context<ChatView>& cx) {
    FolderChooser& self = view.folder_;
    const ChatController& controller = view.controller();
    if (!change_allowed(controller))
        return;
    // The chat's state goes along only when its folder is missing; otherwise that member stays
    // empty.
    FolderChangeRequest request{std::move(chosen), controller.state().directory, std::nullopt};
    if (controller.folder_missing())
        request.state = controller.state();
    self.task_.emplace(cx.spawn(
        [request = std::move(request)](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return move_folder(std::move(weak), app, std::move(request));
        }));
}

void FolderChooser::chosen_done(ChatView& view, Result<std::filesystem::path> result,
                                gui::Context<ChatView>& cx) {
    FolderChooser& self = view.folder_;
    gui::Window* window = gui::find_window(cx.app(), view.bound_window());
    if (!window)
        return;
    self.task_.reset();
    end(view, *window, cx);
    ChatController& controller = view.controller();
    if (!result.ok()) {
        controller.set_error(result.error().to_string());
        view.sync_transcript(cx);
        cx.notify();
        return;
    }
    if (!change_allowed(controller))
        return;
    const std::filesystem::path& chosen = *result;
    // The paths are compared by their text, without touching the disk: /a/b/../c equals /a/c.
    // Choosing the same folder changes nothing unless it was missing, in which case the chat still
    // has to connect again.
    if (chosen.lexically_normal() == controller.state().directory.lexically_normal() &&
        !controller.folder_missing())
        return;
    // The controller must hold the new folder before it connects, and the channel that connect
    // returns is what listen takes over.
    controller.move_to_folder(chosen);
    auto events = controller.connect(catalog_of(cx.app()));
    ConnectionHost::listen(view, std::move(events), *window, cx);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

}  // namespace zephrin::chat
