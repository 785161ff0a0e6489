#pragma once

// FolderChooser: the chat's folder chooser, a path field shown in place of the message input
// while a chat that has not started may still move to another folder. Enter chooses, Escape
// dismisses; the chosen folder is checked (and a moved chat's files follow it) in the
// background, then the chat reconnects there. The chooser opens and closes with a 0.3 s
// transition that turns around where it stands when the user changes their mind. It is a part of
// its chat view: what acts on the chat is a static call on the view that owns it. Main thread only.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "gui/app/app.h"
#include "gui/executor/task.h"

namespace gui {
class Window;
}
namespace zephrin::components {
class InputState;
}

namespace zephrin::chat {

class ChatView;
class ChatController;

class FolderChooser {
public:
    // A chat may change its folder until its thread starts (or while its folder is gone); never on
    // another machine.
    static bool change_allowed(const ChatController& controller);

    bool is_open() const { return input_.has_value(); }
    // The path field; none while the chooser is closed.
    const std::optional<gui::Entity<components::InputState>>& input() const { return input_; }
    // The running or last transition: whether it opens, and when it started.
    bool opening() const { return opening_; }
    const std::optional<gui::TimePoint>& transition() const { return transition_; }

    // Opens at the chat's folder (the nearest folder that still exists when it is gone), focused.
    static void open(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Closes the chooser; the composer takes the focus back when the chooser had it.
    static void close(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Checks `chosen` in the background; `chosen_done` follows.
    static void choose(ChatView& view, std::string chosen, gui::Context<ChatView>& cx);
    // The check of the chosen folder ended: the chat reconnects in it, or says why it cannot.
    static void chosen_done(ChatView& view, Result<std::filesystem::path> result,
                            gui::Context<ChatView>& cx);
    // The chat moved to another window: the chooser goes without a transition.
    void drop();

    // Starts the open or close transition at `now`, or turns a running one around where it stands.
    void turn(bool opening, gui::TimePoint now);

private:
    // Every way the chooser closes: the field goes, its fold ends, the composer gets the keys
    // back when the field had them.
    static void end(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);

    std::optional<gui::Entity<components::InputState>> input_;
    bool opening_ = false;
    std::optional<gui::TimePoint> transition_;
    std::optional<gui::Task<void>> task_;
};

}  // namespace zephrin::chat
