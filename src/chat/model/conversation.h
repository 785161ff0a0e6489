#pragma once

// The in-memory transcript of one chat: its entries in display order, each with a stable key, the
// agent's background work, requests, children and goal, and a log of changes that the transcript
// list replays as splices of its rows. Lives inside the chat's controller and changes only on the
// main thread.
//
// Entries are built from journal items, each identified by a string id: an item whose id is known
// updates its entry in place, a new id appends. Consecutive tool calls share one `Tools` entry.
// User messages sent from this chat use the id "submitted-<prompt id>".

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/child.h"
#include "agent/records/image_attachment.h"
#include "agent/saved/snapshot.h"
#include "agent/updates/agent_request.h"
#include "agent/updates/chat_messages.h"
#include "chat/controller.h"
#include "chat/model/line_text.h"
#include "chat/models/catalog.h"
#include "components/text/source.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::chat {

using agent::ToolKind;

// How far a user message has got with the agent.
struct MessageDelivery {
    enum class Kind { Settled, Waiting, Pending, Failed };
    Kind kind = Kind::Settled;
    // The outbox prompt whose delivery failed (Failed).
    uint64_t prompt = 0;

    static MessageDelivery settled() { return {}; }
    static MessageDelivery waiting() { return {Kind::Waiting, 0}; }
    static MessageDelivery pending() { return {Kind::Pending, 0}; }
    static MessageDelivery failed(uint64_t prompt) { return {Kind::Failed, prompt}; }
    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const MessageDelivery&, const MessageDelivery&) = default;
};

// An image of a user message, with a key that stays the same while the message shows it.
struct MessageImage {
    agent::ImageAttachment attachment;
    uint64_t key = 0;
};

struct ToolRow {
    std::string name;
    std::string target;
    LineText output;
    gui::TimePoint started{};
    // Absent while the tool runs.
    std::optional<gui::Duration> elapsed;
    // When the turn ended while the tool still ran (the agent never said it finished): its time
    // in the turn ends there.
    std::optional<gui::TimePoint> turn_ended;
    uint64_t sequence = 0;
    // Grows on every change of name, kind, target, title_only or output.
    uint64_t revision = 0;
    std::optional<std::array<uint32_t, 2>> lines;
    bool title_only = false;
    bool failed = false;
    // The tool had not reported completion when its run ended or when it was recorded.
    bool unconfirmed = false;
    // The call started background work that is still listed.
    bool background = false;
    // An unfinished call that no longer runs for the turn: it is never drawn as live.
    bool inactive = false;
    ToolKind kind = ToolKind::Other;

    // What the tool log derives from the row and keeps with it; dropped when kind, name or target
    // change, kept when only the output grows. `command` is the display command of a Run tool.
    struct Caches {
        std::optional<std::string> command;
        std::any view;
    };
    mutable Caches caches;

    bool running() const { return !elapsed.has_value(); }
    void append_output(std::string_view chunk);
    void drop_caches() const { caches = {}; }
};

// The command a Run row shows: its target without a shell wrapper ("bash -lc '…'").
const std::string& tool_display_command(const ToolRow& row);

namespace transcript_entry {
struct User {
    std::string text;
    MessageDelivery delivery;
    std::string id;
    std::vector<MessageImage> images;
};
struct Text {
    components::text::TextSource source;
};
struct Tools {
    std::vector<ToolRow> rows;
};
struct Notice {
    std::string text;
};
}  // namespace transcript_entry

using TranscriptEntry = std::variant<transcript_entry::User, transcript_entry::Text,
                                     transcript_entry::Tools, transcript_entry::Notice>;

inline constexpr std::string_view kCompactedNotice = "Conversation compacted";

namespace transcript_change {
// Every entry was replaced.
struct Reset {
    friend bool operator==(const Reset&, const Reset&) = default;
};
struct Removed {
    size_t index = 0;
    friend bool operator==(const Removed&, const Removed&) = default;
};
// The entry at `index` was added or changed; `count` entries exist after the change.
struct Updated {
    size_t index = 0;
    size_t count = 0;
    friend bool operator==(const Updated&, const Updated&) = default;
};
// Entries were added at the end (the list should follow the end); `count` entries exist.
struct Appended {
    size_t count = 0;
    friend bool operator==(const Appended&, const Appended&) = default;
};
}  // namespace transcript_change

using TranscriptChange = std::variant<transcript_change::Reset, transcript_change::Removed,
                                      transcript_change::Updated, transcript_change::Appended>;

// One background command or child agent as the agent reports it.
struct WorkRecord {
    std::string name;
    std::string description;
    // The tool call that started the work.
    std::optional<std::string> tool_call_id;
    std::optional<std::string> output_file;
    friend bool operator==(const WorkRecord&, const WorkRecord&) = default;
};

// The records of a BackgroundWork report; items without a name are left out.
std::vector<WorkRecord> work_records_from_json(const nlohmann::json& items);

struct FinishedWork {
    std::string label;
    std::string name;
    std::optional<std::string> summary;
    friend bool operator==(const FinishedWork&, const FinishedWork&) = default;
};

struct Goal {
    std::string objective;
    // As reported: "active", "paused", "blocked", "usage_limited", "budget_limited", "complete", or
    // another text.
    std::string status;
    friend bool operator==(const Goal&, const Goal&) = default;
};

// Whether the harness's own message ids, the points an earlier message can be edited from, are
// known.
struct EditBoundary {
    enum class Kind { Known, Unavailable, Unsupported, NotKnownYet };
    Kind kind = Kind::NotKnownYet;
    std::string reason;  // Unavailable
    friend bool operator==(const EditBoundary&, const EditBoundary&) = default;
};

enum class RunState { Running, Stopping, Idle };

// The chat's sub-agents in arrival order. Those that had finished before the current turn began
// are retired: no longer listed, and late reports about them do not bring them back.
struct ChildTracker {
    std::vector<std::string> order;
    std::unordered_map<std::string, agent::Child> records;
    std::unordered_set<std::string> retired;
    // Finished when the last turn ended, or restored from a saved chat.
    std::unordered_set<std::string> finished;
    // A turn is running.
    bool active = false;

    void clear() { *this = {}; }
    // The latest report about one sub-agent.
    void report(agent::Child child);
    // A turn began (`busy`) or ended.
    void set_busy(bool busy);
    // Running and waiting children become Interrupted; the turn flag is cleared.
    void interrupt();
    // The sub-agents of a saved chat: nothing of them runs any more.
    void restore(std::vector<agent::Child> saved);
    // The listed children, in arrival order.
    std::vector<const agent::Child*> listed() const;
};

// The kinds of event the conversation leaves to the chat view. The view visits them with one
// overload a kind, so a kind added here without its reaction does not build.
using HandedOnEvent = std::variant<agent::chat_event::Account, agent::chat_event::Commands,
                                   agent::chat_event::Taken, agent::chat_event::EditDone,
                                   agent::chat_event::Run, agent::chat_event::UsageLimits>;

// What the chat view still has to do after an event was applied.
struct EventOutcome {
    enum class FollowUp { None, TurnEnded, Disconnected, HandedOn };
    // The chat's new title, when this event changed it.
    std::optional<std::string> title;
    FollowUp follow_up = FollowUp::None;
    // The event itself, for the kinds the chat view reacts to (HandedOn).
    std::optional<HandedOnEvent> handed_on;
    // The chat's saved state changed.
    bool save = false;
    // The chat's model and status choices must be recomputed.
    bool status = false;
};

// Whether an item comes from a whole history being loaded rather than from the running agent:
// replayed tools neither time themselves nor wait for a confirmation.
enum class Replaying : uint8_t { No, Yes };

class Conversation {
public:
    using Clock = std::function<gui::TimePoint()>;

    Conversation();
    // Tool clocks read `clock` (tests pass a fake one).
    explicit Conversation(Clock clock);
    // From now on tool clocks read `clock`: a chat shown in a window times its calls on the
    // application's clock, the one its tool log measures them against.
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    // ---- changes ----

    // Applies one agent event to the conversation and the controller.
    EventOutcome apply_event(ChatController& controller, agent::ChatEvent event, Catalog& catalog);
    // Upserts one item.
    void apply_item(agent::JournalItem item, Replaying replaying);
    // Reconciles "submitted-" messages with the outbox's pending prompts.
    void refresh(const agent::Outbox& outbox);
    // Shows a prompt handed to the agent, once.
    void mark_submitted(const agent::Prompt& prompt);
    // Settles Pending messages, interrupts running children, ends the run and drops background
    // work.
    void settle_pending();
    // Settles Pending messages at a turn's end; running tool rows stop counting towards the turn's
    // time, and with `stop_clocks` they finish unconfirmed.
    void finish_running_tools(bool stop_clocks);
    void set_background_work(std::vector<WorkRecord> work);
    // Empties everything; entry keys keep counting upward.
    void reset();
    // Empties entries, keys, index and submitted ids; the change log becomes [Reset].
    void clear_entries();
    void mark_updated(size_t index);
    // Children of a saved chat; those that were running come back Interrupted.
    void restore_children(std::vector<agent::Child> children);

    // The controller marks the run Stopping when its stop command is accepted.
    void set_run_state(RunState state) { run_state_ = state; }
    // Set while an edited earlier message is being handed over.
    void set_sending(bool sending) { sending_ = sending; }

    // The change log since the last sync; leaves it empty.
    std::vector<TranscriptChange> take_changes() { return std::exchange(changes_, {}); }
    const std::vector<TranscriptChange>& changes() const { return changes_; }

    // ---- reading ----

    const std::vector<TranscriptEntry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const TranscriptEntry& entry(size_t index) const { return entries_.at(index); }
    uint64_t entry_key(size_t index) const { return entry_keys_.at(index); }
    const std::vector<uint64_t>& entry_keys() const { return entry_keys_; }
    // The entry index of a stable key.
    std::optional<size_t> index_of_key(uint64_t key) const;
    // (entry index, row index) of an item id.
    std::optional<std::pair<size_t, size_t>> position_of(const std::string& id) const;
    const ToolRow* tool_row(size_t entry, size_t row) const;

    const std::unordered_set<uint64_t>& submitted_ids() const { return submitted_ids_; }
    const std::vector<WorkRecord>& background_work() const { return background_work_; }
    const std::vector<agent::AgentRequest>& pending_requests() const { return pending_requests_; }
    const std::vector<FinishedWork>& finished_work() const { return finished_work_; }
    const std::optional<Goal>& goal() const { return goal_; }
    const std::set<std::string>& native_message_ids() const { return native_message_ids_; }
    const EditBoundary& edit_boundary() const { return edit_boundary_; }
    RunState run_state() const { return run_state_; }
    bool sending() const { return sending_; }
    bool reconnecting() const { return reconnecting_; }
    const ChildTracker& children() const { return children_; }
    // The agent is busy: sending, a prompt shown as submitted, or a run not at rest.
    bool busy() const {
        return sending_ || !submitted_ids_.empty() || run_state_ != RunState::Idle;
    }

    // The row whose tool call started the named background work.
    const ToolRow* background_tool(const std::string& name) const;
    // (name, label) per background work record, in list order.
    std::vector<std::pair<std::string, std::string>> background_labels() const;
    // (name, output file) of the given records that have one, in list order.
    static std::vector<std::pair<std::string, std::string>> background_output_files(
        const std::vector<WorkRecord>& work);

private:
    void log(TranscriptChange change) { changes_.push_back(std::move(change)); }
    void log_updated(size_t index) { log(transcript_change::Updated{index, entries_.size()}); }
    void log_full_refresh();
    void settle_pending_messages();
    void push_entry(TranscriptEntry entry, const std::string& id);
    void remove_entry(size_t index);
    ToolRow new_tool_row(const agent::journal_item::Tool& item, bool replaying);
    void update_tool_row(ToolRow& row, const agent::journal_item::Tool& item, bool replaying);
    transcript_entry::User* user_entry(const std::string& id);
    std::optional<size_t> last_index() const;

    Clock clock_;
    std::vector<TranscriptEntry> entries_;
    std::vector<uint64_t> entry_keys_;
    uint64_t next_entry_key_ = 1;
    uint64_t next_image_key_ = 1;
    std::vector<TranscriptChange> changes_;
    std::unordered_map<std::string, std::pair<size_t, size_t>> message_index_;
    std::unordered_set<uint64_t> submitted_ids_;
    uint64_t next_tool_sequence_ = 0;
    std::vector<WorkRecord> background_work_;
    std::vector<agent::AgentRequest> pending_requests_;
    std::vector<FinishedWork> finished_work_;
    std::optional<Goal> goal_;
    std::set<std::string> native_message_ids_;
    EditBoundary edit_boundary_;
    RunState run_state_ = RunState::Idle;
    bool sending_ = false;
    bool reconnecting_ = false;
    ChildTracker children_;

    template <typename Controller>
    friend class EventApplier;
};

// "submitted-" followed by the decimal prompt id.
std::string submitted_id(uint64_t prompt);
// The prompt id of a "submitted-" id: decimal digits with an optional leading plus sign.
std::optional<uint64_t> parse_submitted_id(std::string_view id);

}  // namespace zephrin::chat
