#pragma once

// Transcript: the chat pane's scrolling list of messages, one row per entry of the chat's
// conversation. It follows the conversation by replaying its change log as splices of the list
// (so streaming re-lays out one row, never the whole transcript), places the thinking line, the
// inline error and the wake check status under the last row, renders each entry (user bubbles,
// agent markdown through the rich text view, tool-call blocks, notices), shows the actions of the
// hovered message and handles the links in agent text.
//
// The chat view owns it and the conversation it reads:
//   transcript_ = cx.app().new_entity<Transcript>([](auto& c) { return Transcript(c); });
//   transcript_.update(app, [&](Transcript& t, auto& tcx) { t.attach(&controller_.conversation());
//   });
//   // after every change of the conversation or of the controller's error, phase or wake check:
//   auto synced = transcript_.update(app, [&](Transcript& t, auto& tcx) {
//       return t.sync(controller_.conversation(), transcript_chat(controller_), tcx);
//   });
//   cx.subscribe<Transcript::OpenPath>(transcript_, ...);   // and the other events below
//   ... .child(gui::view(transcript_))
// The conversation must outlive the transcript's use of it: the chat view detaches it
// (attach(nullptr)) before it lets the controller go. Nothing here changes the conversation or
// sends anything; what the user asks for comes out as events for the chat view.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/skills/skills.h"
#include "chat/controller.h"
#include "chat/images/thumbnails.h"
#include "chat/model/conversation.h"
#include "chat/transcript/long_message.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/executor/task.h"

namespace gui {
class Window;
}

namespace zephrin::components::text {
class TextViewState;
class TextSelection;
class TextSearch;
}  // namespace zephrin::components::text

namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::chat {

// What the user chose for a message that was not delivered. Declared outside `Transcript` so the
// chat view's header can name it without the transcript's.
enum class UnsentActionKind : uint8_t { Resend, Edit, Remove };

// The message actions of one entry: whether they are shown and when the last show or hide began.
struct MessageActionsState {
    bool shown = false;
    std::optional<gui::TimePoint> started;
};

// The check mark after a copy: kind 0 a transcript message (item: its entry index), 1 a tool call.
struct CopyFeedback {
    uint8_t kind = 0;
    uint64_t item = 0;
    gui::TimePoint copied_at{};
    friend bool operator==(const CopyFeedback&, const CopyFeedback&) = default;
};

inline constexpr auto kThinkingDelay = std::chrono::milliseconds(450);
inline constexpr auto kWakeCheckTimeout = std::chrono::seconds(30);
inline constexpr auto kActionsTransition = std::chrono::milliseconds(180);
inline constexpr auto kActionsHideDelay = std::chrono::milliseconds(120);
inline constexpr auto kCopyCheckDuration = std::chrono::seconds(2);

// The start that makes a transition in the other direction begin where the one started at
// `old_start` has got to by `now`.
gui::TimePoint reversed_start(gui::TimePoint old_start, gui::TimePoint now);

// What the thinking line says under a user message.
std::string thinking_label(bool reconnecting, std::string_view user_text);

// The first line of an error, cut to 64 grapheme clusters.
std::string error_line_text(std::string_view error);

// What "Add to chat" puts in place of the composer's selection [start, end) of `composer`: the
// selected transcript text trimmed and between double quotes, with a space before it unless it
// starts the text or follows white space, and a space after it unless white space follows.
std::string quote_for_composer(std::string_view composer, size_t start, size_t end,
                               std::string_view selected);

// What the transcript reads of the chat's controller besides its conversation.
struct TranscriptChat {
    std::optional<std::string> error;
    // The agent's process ended: said under the conversation in place of the error, and also
    // while the chat reconnects.
    std::optional<std::string> agent_stop;
    ChatPhase phase = ChatPhase::ready();
    // The start-up panel shows the error with the status the harness reported and its remedy, so
    // no row shows it too. A status without a remedy, once connected, leaves the error to the row:
    // the panel does not show it then, and a lost connection would otherwise go unexplained.
    bool status_panel_shows_error = false;
    WakeCheck wake_check = WakeCheck::None;
    // The chat continues an earlier harness session.
    bool resumes_session = false;
    // The chat's folder: relative links in agent text resolve against it.
    std::string folder;
    // Why entry i cannot be retried or edited, if it cannot.
    std::function<std::optional<std::string>(size_t)> edit_block_reason;
};

// The controller's side of the chat as the transcript reads it.
TranscriptChat transcript_chat(const ChatController& controller);

class Transcript {
public:
    // ---- events for the chat view ----

    // A file link was opened: show this path in the workspace.
    struct OpenPath {
        std::string path;
    };
    // A click on the transcript that selected nothing: the composer takes the focus.
    struct FocusComposer {};
    // "Retry message" on a delivered message or agent text.
    struct RetryMessage {
        size_t index = 0;
    };
    // "Edit message" on a delivered user message.
    struct BeginEdit {
        size_t index = 0;
    };
    // The actions of a message that was not delivered, for the outbox prompt `prompt`.
    struct UnsentAction {
        using Kind = UnsentActionKind;
        Kind kind = Kind::Resend;
        uint64_t prompt = 0;
    };
    // The wake check stayed unanswered for 30 seconds: the chat view marks it Failed and syncs.
    struct WakeCheckTimedOut {};
    // "Add to chat" over selected transcript text: the composer quotes it.
    struct AddToChat {
        std::string text;
    };
    // Text typed while the transcript's selection held the keys: it belongs in the composer.
    struct TypedText {
        std::string text;
        // An input method's text still being composed.
        bool marked = false;
    };

    // What the chat view tells the transcript before it renders.
    struct Props {
        // Present while the find bar is open (empty while nothing is typed): nothing scrolls then.
        std::optional<std::string> find_query{};
        // The find bar's search, keyed by entry key: the rows paint its matches.
        std::optional<gui::Entity<components::text::TextSearch>> search{};
        // The entry being edited in place, and whether that edit is being sent or has changes.
        std::optional<size_t> editing{};
        bool edit_sending = false;
        bool edit_changed = false;
        // The editor of the entry being edited.
        std::function<gui::AnyElement(size_t index, gui::Window&, gui::App&)> render_editor{};
        // The tool-call block of a Tools entry; a plain list of its calls when unset. It is handed
        // the transcript itself, which is busy drawing and cannot be read through its entity.
        std::function<gui::AnyElement(const Transcript&, size_t index, gui::Pixels width,
                                      gui::Window&, gui::App&)>
            render_tool_log{};
        // Where link menus open.
        std::optional<gui::Entity<popup::PopupHost>> popup_host{};
        // The skills that "$name" in a user message may mention: the composer's discovered ones.
        // Asked only for a message that holds a "$".
        std::function<std::vector<agent::Skill>(gui::App&)> skills{};
    };

    // What one sync found.
    struct SyncResult {
        // User or agent text changed: find runs again.
        bool text_changed = false;
        // Entries removed, in the order they went: an edit anchored behind one moves up.
        std::vector<size_t> removed;
    };

    explicit Transcript(gui::Context<Transcript>& cx);

    // The conversation the rows show; none detaches it.
    void attach(const Conversation* conversation) { conversation_ = conversation; }
    void set_props(Props props, gui::Context<Transcript>& cx);
    // The parts of the props that follow the chat view's find bar and edit: re-renders only when
    // one of them changed.
    void set_find_and_edit(std::optional<std::string> find_query, std::optional<size_t> editing,
                           bool edit_sending, bool edit_changed, gui::Context<Transcript>& cx);
    void set_search(std::optional<gui::Entity<components::text::TextSearch>> search,
                    gui::Context<Transcript>& cx);

    // Replays the conversation's change log onto the list and places the status lines.
    SyncResult sync(Conversation& conversation, TranscriptChat chat, gui::Context<Transcript>& cx);
    // Places or removes the inline error under the last row, after the chat's error or phase
    // changed. Re-renders only when the row moved or its text changed.
    void sync_error_row(TranscriptChat chat, gui::Context<Transcript>& cx);
    // Re-measures the row of entry `index`, e.g. after its tool-call block changed height.
    void remeasure_entry(size_t index) { remeasure(index); }

    // Selects the last 20 user and agent messages and gives the selection the keyboard focus.
    void select_all(gui::Window& window, gui::Context<Transcript>& cx);
    // Takes the selected text and clears the selection.
    std::optional<std::string> take_selected_text(gui::Context<Transcript>& cx);
    const gui::Entity<components::text::TextSelection>& selection() const { return selection_; }
    const gui::Entity<Thumbnails>& thumbnails() const { return thumbnails_; }

    void set_message_actions_visible(size_t index, bool visible, gui::Context<Transcript>& cx);
    void copy_with_check(uint8_t kind, uint64_t item, gui::Context<Transcript>& cx);
    // A click on a link of agent text, and the link's context menu.
    void open_chat_link(const std::string& link, gui::Context<Transcript>& cx);
    void show_link_menu(const std::string& link, gui::Point<> position, gui::Window& window,
                        gui::Context<Transcript>& cx);

    const gui::ListState& list() const { return list_; }
    gui::ListState& list() { return list_; }
    bool follow_tail() const { return *follow_tail_; }
    void set_follow_tail(bool follow) { *follow_tail_ = follow; }
    // Shared with the chat view, whose find and edit stop the list following its end.
    const std::shared_ptr<bool>& follow_tail_flag() const { return follow_tail_; }
    const Props& props() const { return props_; }
    std::optional<size_t> thinking_row() const { return thinking_row_; }
    std::optional<size_t> pending_thinking_row() const;
    const std::optional<std::pair<size_t, std::string>>& error_row() const { return error_row_; }
    const std::optional<std::pair<size_t, WakeCheck>>& wake_check_row() const {
        return wake_check_row_;
    }
    const std::map<size_t, MessageActionsState>& message_actions() const {
        return message_actions_;
    }
    const std::optional<CopyFeedback>& copy_feedback() const { return copy_feedback_; }

    gui::AnyElement render(gui::Window& window, gui::Context<Transcript>& cx);

private:
    bool find_open() const { return props_.find_query.has_value(); }
    // Scrolls to the end when find is closed and the list follows its end.
    void follow_end(size_t count);
    void remeasure(std::optional<size_t> index);
    void apply_change(const TranscriptChange& change, const Conversation& conversation,
                      SyncResult& result, gui::App& app);
    // True when the row moved or its text changed.
    bool place_error_row();
    void sync_thinking(gui::Context<Transcript>& cx);
    void sync_wake_check(gui::Context<Transcript>& cx);
    void prune_text_views(const Conversation& conversation);
    // Brings the selection's member of entry `index` in line with the entry.
    void sync_selection_member(size_t index, gui::App& app);
    void rebuild_selection_members(gui::App& app);

    gui::AnyElement render_selection_area(gui::AnyElement rows, gui::Window& window,
                                          gui::Context<Transcript>& cx);
    gui::AnyElement render_images(size_t index, const std::vector<MessageImage>& images,
                                  gui::App& app);
    // Joins entry `index`'s text view to the selection and the search.
    void link_text_view(const gui::Entity<components::text::TextViewState>& state, size_t index,
                        uint64_t key, gui::App& app) const;

    gui::AnyElement render_row(size_t index, gui::Window& window, gui::Context<Transcript>& cx);
    gui::AnyElement render_entry(size_t index, gui::Window& window, gui::Context<Transcript>& cx);
    gui::AnyElement render_user(size_t index, const transcript_entry::User& user,
                                gui::Window& window, gui::Context<Transcript>& cx);
    gui::AnyElement render_agent_text(size_t index, const transcript_entry::Text& text,
                                      gui::Window& window, gui::Context<Transcript>& cx);
    gui::AnyElement render_tools(size_t index, const transcript_entry::Tools& tools,
                                 gui::Window& window, gui::Context<Transcript>& cx);
    gui::AnyElement render_actions(size_t index, const TranscriptEntry& entry, gui::Window& window,
                                   gui::Context<Transcript>& cx);
    gui::AnyElement render_actions_row(size_t index, const TranscriptEntry& entry,
                                       gui::Window& window, gui::Context<Transcript>& cx);
    std::optional<std::string> edit_block_reason(size_t index) const;
    void on_actions_hover(size_t index, bool hovered, gui::Context<Transcript>& cx);
    void copy_message(size_t index, gui::Context<Transcript>& cx);
    gui::Entity<components::text::TextViewState> text_view_state(uint64_t key,
                                                                 gui::Context<Transcript>& cx);
    // Marks the skills a user message mentions, each with its skill file's path as label.
    void mark_skill_mentions(const gui::Entity<components::text::TextViewState>& state,
                             const std::string& text, gui::App& app) const;

    const Conversation* conversation_ = nullptr;
    TranscriptChat chat_;
    Props props_;
    gui::ListState list_;
    std::shared_ptr<bool> follow_tail_ = std::make_shared<bool>(true);
    std::optional<size_t> thinking_row_;
    std::optional<std::pair<size_t, gui::Task<void>>> thinking_delay_;
    std::optional<std::pair<size_t, std::string>> error_row_;
    std::optional<std::pair<size_t, WakeCheck>> wake_check_row_;
    std::optional<gui::Task<void>> wake_check_timeout_;
    std::map<size_t, MessageActionsState> message_actions_;
    std::optional<std::pair<size_t, gui::Task<void>>> pending_actions_hide_;
    std::optional<CopyFeedback> copy_feedback_;
    // The rich text states of user and agent text, by entry key.
    std::unordered_map<uint64_t, gui::Entity<components::text::TextViewState>> text_views_;
    // What of each agent text is laid out, by entry key, for the size of text it was cut from:
    // a message only grows while its key lives, so the size tells whether the cut still holds.
    struct ShownCache {
        size_t size;
        ShownMessage shown;
        // The text the entry had then: a grown text is searched for bidirectional controls from
        // where the last search stopped.
        components::text::TextSource whole;
    };
    std::unordered_map<uint64_t, ShownCache> shown_messages_;
    const ShownMessage& shown_message_of(uint64_t key, const components::text::TextSource& whole);
    // What the selection reads of entry `index`: the text as laid out, so that its offsets match.
    std::optional<components::text::TextSource> selection_source(size_t index);
    // The left press inside the area: whether an inner element claimed it, and where.
    std::optional<std::pair<bool, gui::Point<>>> row_press_;
    // One selection over the text of every user message and agent text, keyed by entry index.
    gui::Entity<components::text::TextSelection> selection_;
    gui::Entity<Thumbnails> thumbnails_;
    gui::Subscription thumbnails_observation_;
};

}  // namespace zephrin::chat
