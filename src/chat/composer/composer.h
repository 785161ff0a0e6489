#pragma once

// Composer: the card at the bottom of a chat pane where the next message is written. It owns the
// text input and the slash-command list above it; everything else it shows (busy state, model
// chip labels, status) is handed in by its owner, the chat view, through `set_props` before each
// render. It never talks to the agent: what the user asks for comes out as events.
//
// Use from a chat view:
//   composer_ = cx.app().new_entity<Composer>([&](auto& c) { return Composer(window, c); });
//   cx.subscribe<Composer::Submit>(composer_, ...);   // Enter, Ctrl+Enter, Tab while busy, send
//   cx.subscribe<Composer::Changed>(composer_, ...);  // every edit of the draft
//   composer_.update(cx, [&](Composer& c, auto& ccx) { c.set_props(props, ccx); });
//   ... .child(gui::view(composer_))
// `draft` and `set_draft` read and replace the text (set_draft puts the caret at the end);
// `focus` gives the input the window's focus. A submitted text stays in the input until the owner
// clears it with `set_draft("")`, so a refused prompt is not lost.
//
// Keys: the composer's listeners run in the capture phase, before the input's own bindings, and
// let a key through to the input whenever no menu takes it (Up, Down, Tab and Escape keep their
// input meaning then).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/harness.h"
#include "agent/records/image_attachment.h"
#include "chat/composer/composer_keys.h"
#include "chat/composer/delivery.h"
#include "chat/composer/reveal.h"
#include "chat/composer/slash_command.h"
#include "chat/pending/pending_strip.h"
#include "chat/tool_log/connection_row.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/input/action.h"
#include "onboarding/tour_callout.h"

namespace gui {
class Window;
}

namespace zephrin::components {
class InputState;
}

namespace zephrin::chat {
class Thumbnails;
}

namespace zephrin::chat::completion {
class Completions;
}

namespace zephrin::chat::resume {
class ThreadPicker;
}

namespace zephrin::chat::composer {

// What the chat view tells the composer about the chat.
struct ComposerProps {
    agent::Harness harness = agent::Harness::Codex;
    TurnState turn;
    bool conversation_empty = true;
    bool folder_chooser_open = false;
    bool picker_open = false;
    bool reconnect_visible = false;
    // The chat's state lets a prompt go out (connected with a model, or connecting); without it
    // the send button looks unavailable.
    bool send_available = true;
    // Beside the send control: why what is typed cannot be sent now, or that a message sent while
    // the chat starts is waiting for it.
    std::optional<std::string> send_note;
    // The chat's connection has ended (or never came up): an open resume picker stops waiting.
    bool disconnected = false;
    std::optional<std::uint32_t> status_dot;     // its colour, while the chat view shows one
    std::string model_label;                     // the model chip's text
    bool model_accent = false;                   // a service tier other than "default" is on
    std::optional<std::string> reasoning_label;  // absent: no reasoning segment
    bool reasoning_pending = false;              // the model's levels are not known yet: a comet
    std::string reasoning_icon = "icons/signal-bars-3.svg";
    std::optional<std::uint32_t> reasoning_tint;
    std::optional<int> open_chooser;  // 0 model, 1 reasoning
    std::filesystem::path directory;  // the chat's folder: root of "@" mentions
    // The folder may be changed: a chat on this computer before its first turn, or whose folder
    // the agent reported missing.
    bool folder_enabled = false;
    // The prompts waiting in the chat's queue, in queue order, and whether it is paused.
    std::vector<pending::QueuedPrompt> pending;
    bool pending_paused = false;
    // Connected and not busy: a queued prompt may be sent at once.
    bool idle = false;
    // The chat view's entity id: a queued prompt is only dropped within its own chat.
    std::uint64_t owner = 0;
    // Whether the agent answers, shown while the conversation is empty and no error shows.
    std::optional<tool_log::ConnectionCheck> connection_check;
    // The chat has not started a thread: nothing sent, run, in flight or queued, no entries.
    bool fresh = false;
    // The composer sits in the start view, whose row below it holds the folder chip.
    bool start_view = false;
    // The chat's step of the in-app tour; the composer shows the model and send steps.
    std::uint8_t tour_step = onboarding::kTourOver;
    // The pane is under 31.25 rem tall: the toolbar folds away while nothing needs it.
    bool chat_short = false;
    // The folder chooser's input, shown in place of the message input while it is open.
    std::optional<gui::Entity<components::InputState>> folder_input;
    // The folder chooser's open or close transition: its direction and start.
    bool folder_opening = false;
    std::optional<gui::TimePoint> folder_transition;
};

class Composer {
public:
    // Enter outside menus (delivered as decided from the turn), Ctrl+Enter (now), Tab or
    // Alt+Enter while busy (queued), the send button while idle (now).
    struct Submit {
        Delivery delivery = Delivery::Now;
    };
    struct Changed {};
    // The send button while busy.
    struct Cancel {};
    // A slash command picked from the list (Enter or a click); its argument is empty.
    struct RunSlashCommand {
        SlashCommand command;
    };
    // A click on a chip segment: 0 model, 1 reasoning.
    struct OpenChooser {
        int segment = 0;
    };
    struct Reconnect {};
    // A click on the enabled folder chip: open the chat's folder chooser.
    struct OpenFolder {};
    // Escape in the folder chooser, or a press outside the card while it is open.
    struct CloseFolder {};
    // Enter in the folder chooser.
    struct ChooseFolder {
        std::string path;
    };
    // A click in the pending strip other than its fold: resume the queue, send, take back,
    // remove or move a queued prompt.
    struct PendingCommand {
        pending::PendingAction action;
    };
    // A saved chat picked in the resume picker; the picker has closed.
    struct ResumeChat {
        agent::ChatState state;
    };

    // `completions` is false for a chat on a remote machine: it never completes mentions.
    Composer(gui::Window& window, gui::Context<Composer>& cx, bool completions = true);

    std::string draft(const gui::App& app) const;
    void set_draft(std::string_view text, gui::Window& window, gui::Context<Composer>& cx);
    void focus(gui::Window& window, gui::Context<Composer>& cx);
    bool is_focused(gui::Window& window, const gui::App& app) const;
    const gui::Entity<components::InputState>& input() const { return input_; }
    // The "@" and "$" completions of the input.
    const gui::Entity<completion::Completions>& completions() const { return completions_; }
    // Draws the attachments' thumbnails from `thumbnails`, the chat's one cache, so that an image
    // the transcript shows too is decoded once.
    void share_thumbnails(gui::Entity<Thumbnails> thumbnails, gui::Context<Composer>& cx);

    void set_props(ComposerProps props, gui::Context<Composer>& cx);
    // Where a chip segment (0 model, 1 reasoning) was last drawn, in window coordinates; the
    // choosers open above it.
    gui::Bounds<> chip_bounds(int segment) const { return (*chip_bounds_)[segment == 1 ? 1 : 0]; }
    const ComposerProps& props() const { return props_; }
    bool narrow() const { return *narrow_; }

    // The images attached to the message being written.
    const std::vector<agent::ImageAttachment>& attachments() const { return attachments_; }
    void set_attachments(std::vector<agent::ImageAttachment> images, gui::Context<Composer>& cx);
    // Appends images (a paste); emits Changed.
    void attach(std::vector<agent::ImageAttachment> images, gui::Context<Composer>& cx);
    // Removes the image at `index`; emits Changed.
    void remove_attachment(std::size_t index, gui::Window& window, gui::Context<Composer>& cx);
    // Puts `image` in place of the attachment at `index` when that is still the attachment named
    // `id` (an edited image replacing the version it was made from); otherwise drops `image`.
    void replace_attachment(std::size_t index, std::uint64_t id, agent::ImageAttachment image,
                            gui::Context<Composer>& cx);
    // The ids of the attachments, in the same order: each attachment gets a fresh one when it
    // joins the list.
    const std::vector<std::uint64_t>& attachment_ids() const { return attachment_ids_; }
    // A notice about the message being written; any change of the attachments clears it.
    const std::optional<std::string>& notice() const { return notice_; }
    void set_notice(std::optional<std::string> notice, gui::Context<Composer>& cx);

    // The resume picker shown above the card, at most one; opening another drops the first.
    void open_thread_picker(gui::Entity<resume::ThreadPicker> picker, gui::Window& window,
                            gui::Context<Composer>& cx);
    void close_thread_picker(gui::Window& window, gui::Context<Composer>& cx);
    const std::optional<gui::Entity<resume::ThreadPicker>>& thread_picker() const {
        return thread_picker_;
    }

    const pending::PendingFold& pending_fold() const { return pending_fold_; }
    const pending::PreparedImageCache& prepared_images() const { return prepared_images_; }
    // The toolbar's reveal: 1 shown, 0 folded into the input row.
    float reveal(gui::TimePoint now) const { return reveal_.value(now); }
    bool pressed() const { return pressed_; }
    // Forgets a press on the card, so the toolbar may fold again.
    void release_press(gui::Context<Composer>& cx);

    // The commands the slash list shows now, best first; empty while it is hidden.
    std::vector<SlashCommand> slash_matches(gui::Window& window, const gui::App& app) const;
    std::size_t slash_highlight() const { return slash_.highlight; }

    gui::AnyElement render(gui::Window& window, gui::Context<Composer>& cx);
    // The folder chip. The toolbar shows it once the chat has started; before, the start view's
    // row does, with `relayout` re-rendering that row when the chip crosses its narrow width.
    // `self` is this composer: a click emits its OpenFolder.
    gui::AnyElement render_folder_chip(gui::WeakEntity<Composer> self,
                                       std::function<void(gui::App&)> relayout) const;
    // The "@"/"$" completion panel, its list at most `max_height` tall; none while it is hidden.
    // Its owner floats it above the card.
    std::optional<gui::AnyElement> render_completions(gui::Pixels max_height, gui::Window& window,
                                                      gui::Context<Composer>& cx);

private:
    // True when a menu took the key.
    bool menu_key(MenuKey key, gui::Window& window, gui::App& app);
    // The completion list shows (with rows or a status line).
    bool completion_open(gui::Window& window, const gui::App& app) const;
    gui::AnyElement render_slash_list(const std::vector<SlashCommand>& matches, gui::Window& window,
                                      gui::Context<Composer>& cx);
    gui::AnyElement render_chips(gui::Window& window, gui::Context<Composer>& cx);
    gui::AnyElement render_attachments(gui::Window& window, gui::Context<Composer>& cx);
    gui::AnyElement render_controls(float reserve, gui::Window& window, gui::Context<Composer>& cx);
    // The harness logo and model name over the input row while the toolbar is folded.
    gui::AnyElement render_inline_chip(float reserve, float reveal) const;
    gui::AnyElement render_folder_chooser(const gui::Entity<components::InputState>& input,
                                          float reserve, gui::Context<Composer>& cx);
    // The tour shows `step` here: the chat's step, a fresh chat, no chooser open and the input
    // holding the focus.
    bool tour_step_active(std::uint8_t step, gui::Window& window, const gui::App& app) const;
    // Takes the images of a paste; false when the clipboard holds none.
    bool paste_images(gui::Context<Composer>& cx);
    gui::Window* bound_window(gui::App& app) const;

    gui::Entity<components::InputState> input_;
    gui::Entity<completion::Completions> completions_;
    // The attached images' thumbnails, released after a frame that no longer shows them; its own
    // until its owner shares the chat's.
    gui::Entity<Thumbnails> thumbnails_;
    gui::Subscription thumbnail_changes_;
    gui::Subscription input_events_;
    gui::Subscription completion_changes_;
    ComposerProps props_;
    SlashMenuState slash_;
    std::vector<agent::ImageAttachment> attachments_;
    std::vector<std::uint64_t> attachment_ids_;
    std::optional<std::string> notice_;
    pending::PendingFold pending_fold_;
    pending::PreparedImageCache prepared_images_;
    Reveal reveal_;
    // A press on the card keeps the toolbar shown until the next press outside it.
    bool pressed_ = false;
    std::optional<gui::Entity<resume::ThreadPicker>> thread_picker_;
    std::vector<gui::Subscription> picker_subscriptions_;
    // The window the composer was last focused in, for work that arrives through events.
    uint64_t window_id_ = 0;
    // Written after layout by the folder chip's measuring element: below 5.5 rem only its icon
    // shows.
    std::shared_ptr<bool> folder_narrow_ = std::make_shared<bool>(false);
    // Written after layout by the card's measuring element: below 26.25 rem the reasoning chip
    // shows its icon alone.
    std::shared_ptr<bool> narrow_ = std::make_shared<bool>(false);
    std::shared_ptr<std::array<gui::Bounds<>, 2>> chip_bounds_ =
        std::make_shared<std::array<gui::Bounds<>, 2>>();
};

// Registers "chat::QueueMessage" and "chat::SteerMessage" and installs the composer's bindings
// (Shift+Enter as a secondary Enter, Tab and Alt+Enter to queue while busy, Ctrl+Enter to steer).
void composer_key_bindings(gui::App& app);

}  // namespace zephrin::chat::composer

namespace chat {

struct QueueMessage final : gui::ActionOf<QueueMessage> {
    static constexpr std::string_view kName = "chat::QueueMessage";
};
struct SteerMessage final : gui::ActionOf<SteerMessage> {
    static constexpr std::string_view kName = "chat::SteerMessage";
};

}  // namespace chat
