#pragma once

// ChatView: the view behind one chat pane. It owns the chat's controller (state, outbox,
// connection, conversation), the composer, the transcript list, the background jobs of folder
// changes and copies, and three parts with headers of their own: the connection host (the event
// task that applies the agent's events in batches and the reconnect timer), the submission (a
// message held while the chat connects, the preparation of annotated images) and the message
// editor (the edit of an earlier message). Everything here runs on the main thread.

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
#include "chat/view/connection_host.h"
#include "chat/view/message_editor.h"
#include "chat/view/submission.h"
#include "components/text/search.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "machines/machine_registry.h"
#include "simulator/device.h"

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
struct ChooserSlot;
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

// The open find bar over the transcript. Matches are keyed by the entries' stable keys, so a
// removed entry never leaves a highlight pointing into another entry's text.
struct FindState {
    gui::Entity<components::InputState> input;
    gui::Subscription input_subscription;
    // Shared with the rows' text views, which paint its matches.
    gui::Entity<components::text::TextSearch> search;
    std::optional<gui::Task<void>> task;
};

// The open folder chooser: a path field; Enter chooses, Escape dismisses.
struct FolderChooser {
    gui::Entity<components::InputState> input;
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

    ChatView(agent::ChatState state, gui::Window& window, gui::Context<ChatView>& cx);
    ~ChatView();
    ChatView(ChatView&&) noexcept;
    ChatView& operator=(ChatView&&) noexcept;

    // The stored input has been read: applies it and connects.
    void finish_loading(SavedInput input, gui::Context<ChatView>& cx);
    bool loading() const { return load_task_.has_value(); }

    // ---- connection and events ----
    void listen(std::shared_ptr<agent::Channel<agent::ChatEvent>> events, gui::Window& window,
                gui::Context<ChatView>& cx);
    void handle_agent_event(agent::ChatEvent event, gui::Window& window,
                            gui::Context<ChatView>& cx);
    void reconnect(gui::Window& window, gui::Context<ChatView>& cx);
    void restart_agent(gui::Window& window, gui::Context<ChatView>& cx);

    // ---- submission ----
    void submit(bool queue, gui::Window& window, gui::Context<ChatView>& cx);
    bool can_submit(const gui::App& app) const;
    // Whether the chat's state lets a prompt go out at all, whatever the composer holds; the send
    // button looks unavailable while it does not.
    bool accepts_prompts() const;
    // What the composer says by its send control: that a message sent while the chat starts waits
    // for it, or why nothing can be sent now. None when sending works or the reason is transient.
    std::optional<std::string> send_note() const;
    // Carries out one slash command; `argument` is the trimmed text after the command word
    // (only "resume" reads it). In run_slash_command.cpp.
    void run_slash_command(composer::SlashCommand command, const std::string& argument,
                           gui::Window& window, gui::Context<ChatView>& cx);
    // The queue decision of a send: true waits behind the running turn.
    bool send_queues(const gui::App& app) const;
    // The running turn, deliveries and settings that decide what Enter does.
    composer::TurnState turn_state(const gui::App& app) const;
    // Connected, and no turn, prompt in flight or undelivered prompt.
    bool is_idle() const;
    // The agent waits for the user's answer to a permission or question request.
    bool needs_attention() const;
    // A click in the pending strip: resume, send now, take back, remove or move a queued prompt.
    void run_pending_action(const pending::PendingAction& action, gui::Window& window,
                            gui::Context<ChatView>& cx);
    // Puts a prompt's text and images into the composer (merged with what it holds) and focuses it.
    void load_prompt_into_composer(const agent::Prompt& prompt, gui::Window& window,
                                   gui::Context<ChatView>& cx);
    // Closes the usage and session panels.
    void hide_panels();
    // Escape in the pane: closes find or the pickers, else stops a running turn. False when
    // nothing took it.
    bool handle_escape(gui::Window& window, gui::Context<ChatView>& cx);

    // ---- saved state ----
    agent::ChatState snapshot(gui::App& app);
    void open_saved_chat(agent::ChatState state, gui::Window& window, gui::Context<ChatView>& cx);
    // The current chat was saved (or not): replaces it by the chat of `state`, or shows
    // "Couldn’t save the chat" and keeps it.
    void replace_after_save(Result<void> saved, agent::ChatState state, gui::Context<ChatView>& cx);
    // The pane is closing: pending messages settle, the draft is saved in the background and a
    // failure goes to ChatSaveFailures.
    void close(gui::Context<ChatView>& cx);

    // ---- transcript ----
    void sync_transcript(gui::Context<ChatView>& cx);
    // The transcript's rows and the tool-call blocks of its tool entries.
    const gui::Entity<Transcript>& transcript_view() const { return transcript_view_; }
    const gui::Entity<tool_log::ToolLogs>& tool_logs() const { return tool_logs_; }

    // ---- find ----
    void find_in_transcript(gui::Window& window, gui::Context<ChatView>& cx);
    void close_find(gui::Window& window, gui::Context<ChatView>& cx);
    void find_step(bool next, gui::Context<ChatView>& cx);
    void transcript_search(gui::Context<ChatView>& cx);
    void finish_search(components::text::SearchResult result, uint64_t generation,
                       gui::Context<ChatView>& cx);
    // The match the find bar is on: its entry's stable key and byte range.
    std::optional<components::text::TextMatch> current_match(const gui::App& app) const;
    // The find bar's search; none while the bar is closed.
    const components::text::TextSearch* search(const gui::App& app) const;

    // ---- transcript selection ----
    // Selects the last 20 user and agent messages; the copy key then copies them.
    void select_all_transcript(gui::Window& window, gui::Context<ChatView>& cx);
    // Quotes selected transcript text into the composer at its cursor.
    void add_to_chat(const std::string& selected, gui::Window& window, gui::Context<ChatView>& cx);

    // ---- editing earlier messages ----
    void begin_message_edit(size_t index, gui::Window& window, gui::Context<ChatView>& cx);
    void commit_message_edit(gui::Window& window, gui::Context<ChatView>& cx);
    void cancel_message_edit(gui::Window& window, gui::Context<ChatView>& cx);
    void stash_message_edit(gui::Window& window, gui::Context<ChatView>& cx);
    void retry_message(size_t index, gui::Window& window, gui::Context<ChatView>& cx);
    void load_into_composer(agent::Draft draft, gui::Window& window, gui::Context<ChatView>& cx);
    // The edit's text and images as they stand.
    agent::Draft edit_draft(const gui::App& app) const;
    // The clipboard's images join the edit; false when there is no edit to take them or none.
    bool paste_edit_images(gui::Window& window, gui::Context<ChatView>& cx);
    void remove_edit_image(size_t position, gui::Context<ChatView>& cx);
    // An annotated image handed back for the edit's image at `position`, while it is still the
    // image of `key`.
    void replace_edit_image(size_t position, uint64_t key, AttachedImage image,
                            gui::Context<ChatView>& cx);
    bool edit_draft_changed(const gui::App& app) const;
    // Annotated images are being drawn before a message or an edit goes out ("Preparing…").
    bool preparing_images() const { return submission_.preparing(); }
    // The end of the edit's image preparation: `copies` are the images the job was made from, in
    // order; the edit is sent when nothing changed meanwhile (its entry, text and images).
    void edit_images_prepared(Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                              std::vector<AttachedImage> copies, std::string text,
                              std::vector<uint64_t> keys, size_t index, gui::Context<ChatView>& cx);
    // The end of the composer's image preparation; the message is sent when the composer still
    // holds the same text and images.
    void composer_images_prepared(Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                                  std::vector<agent::ImageAttachment> images, std::string text,
                                  bool queue, gui::Context<ChatView>& cx);

    // ---- folder ----
    bool folder_change_allowed() const;
    void open_folder_selector(gui::Window& window, gui::Context<ChatView>& cx);
    void close_folder_selector(gui::Window& window, gui::Context<ChatView>& cx);
    void choose_folder(std::string chosen, gui::Window& window, gui::Context<ChatView>& cx);
    // The folder change's background job finished.
    void folder_chosen(Result<std::filesystem::path> result, gui::Context<ChatView>& cx);
    void copy_conversation(gui::Context<ChatView>& cx);
    void conversation_copied(Result<std::optional<std::filesystem::path>> found,
                             gui::Context<ChatView>& cx);

    // ---- activity ----
    const ActivityState& activity() const { return activity_; }
    // Sends "/goal clear" when the chat could send now.
    void clear_goal(gui::Window& window, gui::Context<ChatView>& cx);
    void stop_background_command(const std::string& name, gui::Context<ChatView>& cx);
    // The output task's read of the commands' output files.
    void set_activity_outputs(std::unordered_map<std::string, std::string> outputs,
                              gui::Context<ChatView>& cx);

    // ---- window ----
    // The pane moved to `window` (popped out or returned to its tile): what belonged to the old
    // window is let go and the window's observers follow the view. Nothing for the same window.
    void rebind_window(gui::Window& window, gui::Context<ChatView>& cx);
    // Drops what only makes sense in the moment: the activity panel's output polling, the
    // composer's pressed state, an open chooser and the popup host's menus.
    void reset_transient_state(gui::Context<ChatView>& cx);
    // Whose machine the chat runs on, as shown.
    const machines::MachineLabel& machine() const { return machine_; }

    // ---- the simulator picker, shown in place of the composer ----
    void open_simulator_picker(gui::Window& window, gui::Context<ChatView>& cx);
    // Drops the picker and gives the composer the focus again.
    void close_picker(gui::Window& window, gui::Context<ChatView>& cx);
    bool picker_open() const { return picker_.has_value(); }
    // The start view's "More" menu: its one entry opens the picker.
    void open_more_menu(gui::Point<> at, gui::Window& window, gui::Context<ChatView>& cx);

    // ---- focus and links ----
    void focus_input(gui::Window& window, gui::App& app);
    // A link clicked in agent text: web and mail addresses go to the desktop's opener, file
    // links open in the workspace, anything else is put on the clipboard only.
    void open_link(const std::string& target, gui::Context<ChatView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<ChatView>& cx);

    // ---- reading ----
    ChatController& controller() { return controller_; }
    const ChatController& controller() const { return controller_; }
    const Conversation& conversation() const;
    const gui::Entity<composer::Composer>& composer() const { return composer_; }
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }
    const gui::ListState& transcript() const { return transcript_; }
    bool follow_tail() const { return *follow_tail_; }
    bool new_chat() const { return new_chat_; }
    const std::optional<PendingSubmit>& pending_submit() const { return submission_.pending(); }
    const std::optional<MessageEdit>& message_edit() const { return message_editor_.edit(); }
    const std::optional<FindState>& find_state() const { return find_; }
    const std::optional<FolderChooser>& folder_chooser() const { return folder_; }
    // The model and reasoning-level choosers of the chat.
    choosers::ChooserSlot& chooser_slot() { return *choosers_; }
    const choosers::ChooserSlot& chooser_slot() const { return *choosers_; }
    uint64_t bound_window() const { return bound_window_; }
    uint32_t reconnect_attempts() const { return connection_.attempts(); }
    uint64_t event_generation() const { return connection_.generation(); }
    void set_sky_tint(uint32_t tint, gui::Context<ChatView>& cx);
    // A start choice of the empty chat; Chat itself asks for nothing.
    void choose_start(StartChoice choice, gui::Context<ChatView>& cx);
    // The chat's folder was deleted or moved since the chat connected: the chat says so, with
    // "Change folder", and true. Checked where the user acts in it, so nothing runs in a folder
    // that is gone.
    bool folder_gone(gui::Context<ChatView>& cx);
    // The composer's whole text.
    std::string composer_text(const gui::App& app) const;
    void set_composer_text(std::string_view text, gui::Window& window, gui::Context<ChatView>& cx);

    // One batch of the event task; dropped when a newer connection's task has started.
    void apply_batch(std::vector<agent::ChatEvent> batch, uint64_t generation, gui::Window& window,
                     gui::Context<ChatView>& cx);

private:
    // The composer held a message that could not go out: says why where the user typed.
    void explain_refusal(const gui::App& app);
    void schedule_reconnect(gui::Window& window, gui::Context<ChatView>& cx);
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
    void remeasure(size_t index);
    void scroll_to_end_if_following();
    void start_search(gui::Context<ChatView>& cx);
    void reveal_current_match(gui::App& app);
    // Changes the find bar's search and tells its readers (the rows painting its matches).
    template <typename F>
    auto update_search(gui::App& app, F f) {
        return find_->search.update(app, [&](components::text::TextSearch& s,
                                             gui::Context<components::text::TextSearch>& scx) {
            scx.notify();
            return f(s);
        });
    }
    bool other_edit_holds(size_t index, const gui::App& app) const;
    void send_deferred(gui::Window& window, gui::Context<ChatView>& cx);
    // Starts the folder chooser's transition, or turns a running one around where it stands.
    void turn_folder_transition(bool opening, gui::TimePoint now);
    void track_activity(gui::Context<ChatView>& cx);
    std::optional<gui::AnyElement> render_activity(gui::Window& window, gui::Context<ChatView>& cx);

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
    std::optional<FindState> find_;
    std::optional<FolderChooser> folder_;
    ActivityState activity_;
    std::optional<gui::Task<void>> folder_task_;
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
    // The folder chooser's 0.3 s open or close transition.
    bool folder_opening_ = false;
    std::optional<gui::TimePoint> folder_transition_;
    composer::BottomCells bottom_cells_;
    // The window the view lives in; work that arrives from tasks finds it by this id.
    uint64_t bound_window_ = 0;
    std::vector<gui::Subscription> window_subscriptions_;
    // The setting as last seen: a change re-measures the whole transcript.
    bool reserve_actions_space_ = false;
    machines::MachineLabel machine_;
    std::shared_ptr<choosers::ChooserSlot> choosers_;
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
