#pragma once

// ChatView: the view behind one chat pane. It owns the chat's controller, the composer, the
// transcript and parts with headers of their own: the connection host (the event pipeline and its
// reconnects), the submission (a message held while the chat connects, annotated images being
// prepared), the message editor, the transcript's find bar, the folder chooser, the model
// choosers, the pending requests' answer forms and the usage and session panel toggles. The parts'
// operations are static calls on the view that owns them, so none holds a pointer to a view that
// moves. Everything here runs on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/queue.h"
#include "agent/saved/snapshot.h"
#include "agent/updates/chat_messages.h"
#include "chat/activity/activity.h"
#include "chat/composer/chat_bottom.h"
#include "chat/composer/composer_keys.h"
#include "chat/controller.h"
#include "chat/images/thumbnails.h"
#include "chat/model/conversation.h"
#include "chat/models/catalog.h"
#include "chat/panels/panel_toggles.h"
#include "chat/panels/request_forms.h"
#include "chat/view/connection_host.h"
#include "chat/view/folder_chooser.h"
#include "chat/view/message_editor.h"
#include "chat/view/submission.h"
#include "chat/view/transcript_find.h"
#include "components/text/search.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "machines/machine_registry.h"
#include "simulator/device.h"

namespace gui {
class Div;
}
namespace zephrin::components {
class InputState;
}
namespace zephrin::components::text {
class TextViewState;
}
namespace zephrin::simulator_view {
class SimulatorPicker;
}
namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::chat::composer {
class Composer;
enum class SlashCommand : std::uint8_t;
}  // namespace zephrin::chat::composer
namespace zephrin::chat::pending {
struct PendingAction;
}
namespace zephrin::chat::choosers {
struct Choosers;
}
namespace zephrin::chat::tool_log {
class ToolLogs;
}
namespace zephrin::image_preview {
class AnnotationState;
struct RenderedAnnotation;
}  // namespace zephrin::image_preview

namespace zephrin::chat {

class Conversation;
class Transcript;
enum class UnsentActionKind : uint8_t;

// What a chat view tells its pane.
namespace chat_view_event {
struct TitleChanged {
    std::string title;
};
// The chat's saved state changed; the session should be saved.
struct Changed {};
// The pane's chat was replaced by another saved chat.
struct Replaced {};
struct Sent {
    std::string text;
};
// The composer's content or the chat's choices changed.
struct InputChanged {};
// A start-up remedy's command to run in a new terminal tab: the workspace opens it.
struct RunCommand {
    agent::TerminalCommand command;
};
// A file link in agent text was opened: the workspace opens the path.
struct OpenPath {
    std::string path;
};
// A simulator was chosen in the chat's picker: the pane shows it in the chat's place.
struct OpenSimulator {
    simulator::SimulatorDevice device;
};
// A saved chat to open in a tab of its own ("/resume" and the resume picker).
struct OpenChat {
    agent::ChatState state;
};
}  // namespace chat_view_event

// What a start choice of an empty chat opens in the chat's tile, in place of the chat.
enum class StartChoice : uint8_t { File, Terminal, Browser, Chat };

namespace chat_view_event {
// A start choice was clicked: the pane replaces the chat by new content of that kind.
struct ReplaceWith {
    StartChoice choice = StartChoice::Terminal;
};
}  // namespace chat_view_event

// The chat's fixed texts.
namespace chat_texts {
inline constexpr const char* kPlaceholder = "Message";
inline constexpr const char* kFindPlaceholder = "Find";
inline constexpr const char* kTooSmall = "Not enough room for chat. Enlarge this tile.";
inline constexpr const char* kCouldNotRecover = "Couldn\u2019t recover the saved chat";
inline constexpr const char* kCouldNotRecoverQueue = "Couldn\u2019t recover queued messages: ";
inline constexpr const char* kCouldNotSave = "Couldn\u2019t save the chat";
inline constexpr const char* kCouldNotCopy = "Couldn\u2019t copy the conversation";
inline constexpr const char* kCannotPrepareImage = "Cannot prepare image: ";
inline constexpr const char* kCopyPrefix = "The user is referencing this chat: ";
inline constexpr const char* kFolderPlaceholder = "Choose a folder\u2026";
}  // namespace chat_texts

// Where a chat reports that it could not be saved when nothing of it on screen can show it (its
// pane has closed, or the session writer failed to store its typed input): the application
// shows it (its window's alert cards). Without this global the failure is only logged.
struct ChatSaveFailures {
    std::function<void(gui::App&, const std::string& error)> report;
};

// The chat's saved input as the stores hold it.
struct SavedInput {
    agent::ChatState state;
    std::optional<agent::Queue> queue;
    // The stored draft state could not be read: the chat keeps the state it was handed.
    std::optional<std::string> state_error;
    std::optional<std::string> queue_error;
    // The conversation as last saved, shown before the connection replays anything newer.
    std::vector<agent::JournalItem> conversation;
};

class ChatView {
public:
    // Builds the view for `state` in `window`: reads the chat's saved input, builds the controller
    // and connects it.
    static gui::Entity<ChatView> create(agent::ChatState state, gui::Window& window, gui::App& app);

    ~ChatView();
    ChatView(ChatView&&) noexcept;

    bool loading() const { return load_task_.has_value(); }
    gui::AnyElement render(gui::Window& window, gui::Context<ChatView>& cx);

    // ---- the parts ----
    ChatController& controller() { return controller_; }
    const ChatController& controller() const { return controller_; }
    // The event pipeline of the chat's connection: listening, applying events, reconnecting.
    const ConnectionHost& connection() const { return connection_; }
    // The message held while the chat connects and the preparation of annotated images.
    const Submission& submission() const { return submission_; }
    const TranscriptFind& find() const { return find_; }
    const MessageEditor& message_editor() const { return message_editor_; }
    const FolderChooser& folder_chooser() const { return folder_; }
    // The model and reasoning-level choosers of the chat.
    choosers::Choosers& choosers() { return *choosers_; }
    const choosers::Choosers& choosers() const { return *choosers_; }
    // The answer forms of the pending agent requests.
    const panels::RequestForms& request_forms() const { return request_forms_; }
    // The usage and session panels shown.
    const panels::PanelToggles& panel_toggles() const { return panel_toggles_; }
    const gui::Entity<composer::Composer>& composer() const { return composer_; }
    // The transcript's rows and the tool-call blocks of its tool entries.
    const gui::Entity<Transcript>& transcript_view() const { return transcript_view_; }
    const gui::Entity<tool_log::ToolLogs>& tool_logs() const { return tool_logs_; }

    // ---- reading ----
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }
    // The window the view lives in; work that arrives from tasks finds it by this id.
    uint64_t bound_window() const { return bound_window_; }
    // Whose machine the chat runs on, as shown.
    const machines::MachineLabel& machine() const { return machine_; }
    // Nothing was sent or shown in the chat yet: the start view is up.
    bool new_chat() const { return new_chat_; }
    bool picker_open() const { return picker_.has_value(); }
    bool can_submit(const gui::App& app) const;
    // The composer's whole text.
    std::string composer_text(const gui::App& app) const;

    // ---- acting ----
    void set_composer_text(std::string_view text, gui::Window& window, gui::Context<ChatView>& cx);
    // Puts a draft into the composer (merged with what it holds) and focuses it; images whose
    // drawing cannot be read back are left out.
    void load_into_composer(agent::Draft draft, gui::Window& window, gui::Context<ChatView>& cx);
    // Quotes selected transcript text into the composer at its cursor.
    void add_to_chat(const std::string& selected, gui::Window& window, gui::Context<ChatView>& cx);
    // Carries out one slash command; `argument` is the trimmed text after the command word
    // (only "resume" reads it). In run_slash_command.cpp.
    void run_slash_command(composer::SlashCommand command, const std::string& argument,
                           gui::Window& window, gui::Context<ChatView>& cx);
    void sync_transcript(gui::Context<ChatView>& cx);
    // A start choice of the empty chat; Chat itself asks for nothing.
    void choose_start(StartChoice choice, gui::Context<ChatView>& cx);
    void open_simulator_picker(gui::Window& window, gui::Context<ChatView>& cx);
    void copy_conversation(gui::Context<ChatView>& cx);
    void focus_input(gui::Window& window, gui::App& app);
    // A link clicked in agent text: web and mail addresses go to the desktop's opener, file
    // links open in the workspace, anything else is put on the clipboard only.
    void open_link(const std::string& target, gui::Context<ChatView>& cx);
    // The pane moved to `window` (popped out or returned to its tile): what belonged to the old
    // window is let go and the window's observers follow the view. Nothing for the same window.
    void rebind_window(gui::Window& window, gui::Context<ChatView>& cx);

    // ---- saved state ----
    agent::ChatState snapshot(gui::App& app);
    void open_saved_chat(agent::ChatState state, gui::Window& window, gui::Context<ChatView>& cx);
    // The current chat was saved (or not): replaces it by the chat of `state`, or shows
    // "Couldn’t save the chat" and keeps it.
    void replace_after_save(Result<void> saved, agent::ChatState state, gui::Context<ChatView>& cx);
    // The pane is closing: pending messages settle, the draft is saved in the background and a
    // failure goes to ChatSaveFailures.
    void close(gui::Context<ChatView>& cx);

private:
    friend class ConnectionHost;
    friend class MessageEditor;
    friend class TranscriptFind;
    friend class FolderChooser;
    friend class panels::RequestForms;
    friend class panels::PanelToggles;

    ChatView(agent::ChatState state, gui::Window& window, gui::Context<ChatView>& cx);
    ChatView& operator=(ChatView&&) noexcept;

    // The stored input has been read: applies it and connects.
    void finish_loading(SavedInput input, gui::Context<ChatView>& cx);

    // ---- submission ----
    void submit(composer::Delivery delivery, gui::Window& window, gui::Context<ChatView>& cx);
    // Whether the chat's state lets a prompt go out at all, whatever the composer holds; the send
    // button looks unavailable while it does not.
    bool accepts_prompts() const;
    // What the composer says by its send control: that a message sent while the chat starts waits
    // for it, why the last message was refused, or why nothing can be sent now. None when sending
    // works or the reason is transient.
    std::optional<std::string> send_note() const;
    // How Enter sends now: queued behind the running turn, or at once.
    composer::Delivery send_delivery(const gui::App& app) const;
    // The running turn, deliveries and settings that decide what Enter does.
    composer::TurnState turn_state(const gui::App& app) const;
    // A click in the pending strip: resume, send now, take back, remove or move a queued prompt.
    void run_pending_action(const pending::PendingAction& action, gui::Window& window,
                            gui::Context<ChatView>& cx);
    // Escape in the pane: closes find or the pickers, else stops a running turn. False when
    // nothing took it.
    bool handle_escape(gui::Window& window, gui::Context<ChatView>& cx);
    // The chat's folder was deleted or moved since the chat connected: the chat says so, with
    // "Change folder", and true. Checked where the user acts in it, so nothing runs in a folder
    // that is gone.
    bool folder_gone(gui::Context<ChatView>& cx);

    // Selects the last 20 user and agent messages; the copy key then copies them.
    void select_all_transcript(gui::Window& window, gui::Context<ChatView>& cx);
    void conversation_copied(Result<std::optional<std::filesystem::path>> found,
                             gui::Context<ChatView>& cx);

    // ---- activity ----
    // Sends "/goal clear" when the chat could send now.
    void clear_goal(gui::Window& window, gui::Context<ChatView>& cx);
    void stop_background_command(const std::string& name, gui::Context<ChatView>& cx);
    // The output task's read of the commands' output files.
    void set_activity_outputs(std::unordered_map<std::string, std::string> outputs,
                              gui::Context<ChatView>& cx);

    // Drops what only makes sense in the moment: the activity panel's output polling, the
    // composer's pressed state, an open chooser and the popup host's menus.
    void reset_transient_state(gui::Context<ChatView>& cx);
    // Drops the simulator picker and gives the composer the focus again.
    void close_picker(gui::Window& window, gui::Context<ChatView>& cx);
    // The start view's "More" menu: its one entry opens the picker.
    void open_more_menu(gui::Point<> at, gui::Window& window, gui::Context<ChatView>& cx);
    void set_sky_tint(uint32_t tint, gui::Context<ChatView>& cx);

    // The end of the composer's image preparation; the message is sent when the composer still
    // holds the same text and images.
    void composer_images_prepared(Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                                  std::vector<agent::ImageAttachment> images, std::string text,
                                  composer::Delivery delivery, gui::Context<ChatView>& cx);

    // Subscribes to the composer's events.
    void bind_composer(gui::Context<ChatView>& cx);
    // The composer held a message that could not go out: says why where the user typed.
    void explain_refusal(const gui::App& app);
    void offer_agent_skills(const std::vector<agent::AvailableCommand>& commands,
                            gui::Context<ChatView>& cx);
    // The observers that belong to the window the view lives in.
    std::vector<gui::Subscription> observe_context(gui::Window& window, gui::Context<ChatView>& cx);
    void attach_transcript(gui::Context<ChatView>& cx);
    void sync_tool_logs(gui::Context<ChatView>& cx);
    void push_transcript_state(gui::Context<ChatView>& cx);
    void on_unsent_action(UnsentActionKind kind, uint64_t prompt, gui::Context<ChatView>& cx);
    gui::AnyElement render_tool_log(const Transcript& transcript, size_t index, gui::Window& window,
                                    gui::App& app) const;
    gui::AnyElement render_message_editor(size_t index, gui::Window& window, gui::App& app) const;
    // Puts a prompt's text and images into the composer (merged with what it holds) and focuses it.
    void load_prompt_into_composer(const agent::Prompt& prompt, gui::Window& window,
                                   gui::Context<ChatView>& cx);
    void remeasure(size_t index);
    void scroll_to_end_if_following();
    void send_deferred(gui::Window& window, gui::Context<ChatView>& cx);
    void track_activity(gui::Context<ChatView>& cx);
    std::optional<gui::AnyElement> render_activity(gui::Window& window, gui::Context<ChatView>& cx);

    // ---- the parts of render, top to bottom ----
    // A new rem size measures every row again and keeps the reader on the same line.
    void follow_rem_size(const gui::Window& window);
    void update_composer_props(gui::Context<ChatView>& cx);
    gui::AnyElement render_size_probe(gui::Window& window, gui::Context<ChatView>& cx);
    static gui::Div with_pane_actions(gui::Div root, const gui::Entity<ChatView>& entity);
    std::optional<gui::AnyElement> render_find_bar(gui::Window& window, gui::Context<ChatView>& cx);
    gui::AnyElement render_bottom(gui::Window& window, gui::Context<ChatView>& cx);
    gui::AnyElement render_start_choices(gui::Window& window, gui::Context<ChatView>& cx);
    gui::AnyElement render_more_button(gui::Window& window, gui::Context<ChatView>& cx);
    gui::AnyElement render_picker_block(gui::Window& window, gui::Context<ChatView>& cx);
    gui::AnyElement render_collapse_spacer(gui::Window& window, gui::App& app);
    gui::AnyElement render_sky() const;

    gui::FocusHandle focus_handle_;
    gui::Entity<composer::Composer> composer_;
    std::vector<gui::Subscription> subscriptions_;
    std::optional<gui::Task<void>> load_task_;
    std::string initial_draft_;
    ChatController controller_;
    ConnectionHost connection_;
    Submission submission_;
    // The transcript entity draws the rows; the list and its follow flag are shared with it so
    // that find, edits and zoom move the same list.
    gui::WeakEntity<ChatView> self_;
    gui::Entity<Transcript> transcript_view_;
    gui::Entity<tool_log::ToolLogs> tool_logs_;
    gui::ListState transcript_;
    std::shared_ptr<bool> follow_tail_;
    // Held here too: an earlier message's editor is drawn while the transcript is being updated,
    // so it cannot read the transcript to reach them.
    gui::Entity<Thumbnails> thumbnails_;
    // The last user message or agent text, as of the last sync.
    std::optional<size_t> last_message_;
    MessageEditor message_editor_;
    TranscriptFind find_;
    FolderChooser folder_;
    ActivityState activity_;
    std::optional<gui::Task<void>> copy_task_;
    std::optional<gui::Task<void>> replace_task_;
    agent::ChatState saved_;
    bool new_chat_ = true;
    std::optional<gui::TimePoint> start_collapse_;
    uint32_t sky_tint_;
    float last_rem_size_ = 16;
    bool too_small_ = false;
    // Under 31.25 rem of height the composer folds its toolbar away while idle and empty.
    bool short_ = false;
    composer::BottomCells bottom_cells_;
    // The window the view lives in; work that arrives from tasks finds it by this id.
    uint64_t bound_window_ = 0;
    std::vector<gui::Subscription> window_subscriptions_;
    // The setting as last seen: a change re-measures the whole transcript.
    bool reserve_actions_space_ = false;
    machines::MachineLabel machine_;
    std::shared_ptr<choosers::Choosers> choosers_;
    panels::RequestForms request_forms_;
    panels::PanelToggles panel_toggles_;
    std::optional<gui::Entity<simulator_view::SimulatorPicker>> picker_;
    std::optional<gui::Subscription> picker_subscription_;
    std::optional<gui::Entity<popup::PopupHost>> more_menu_;
};

// The application's model catalog, made on first use.
Catalog& catalog_of(gui::App& app);

// The recovery's draft with an edit of an earlier message after it, a blank line between.
agent::Draft merge_drafts(const agent::Draft& first, const agent::Draft& second);

// Registers the chat's actions and key bindings and the Chat pane kind.
void register_chat_pane(gui::App& app);
void register_chat_pane_actions(gui::App& app);

}  // namespace zephrin::chat
