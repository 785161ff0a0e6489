#pragma once

// The chat's activity: the sub-agents and background commands the agent runs outside the
// transcript, its goal and the background work that failed. `ActivityState` is what the chat view
// remembers between renders (first-seen instants, finished agents, dismissals, fold states, the
// panel's transitions and the tails of command outputs); everything else is read from the
// conversation on every render. This file holds the bookkeeping and the panel's texts; the
// elements are built in activity_panel.cpp and activity_rows.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/records/child.h"
#include "chat/model/conversation.h"
#include "gui/app/entity.h"
#include "gui/element/div.h"
#include "gui/executor/dispatcher.h"
#include "gui/executor/task.h"

namespace zephrin::components::text {
class TextViewState;
}

namespace zephrin::chat {

// The status icons of the panel's header and rows.
enum class ActivityIcon { Spinner, Clock, Terminal, Check, Agent, Error, Stopped, Goal };

struct ActivityDetail {
    std::string label;
    std::string text;
    bool monospace = false;
    friend bool operator==(const ActivityDetail&, const ActivityDetail&) = default;
};

// The panel's header line.
struct ActivitySummary {
    std::string title;
    std::optional<ActivityDetail> detail;
    std::optional<std::string> elapsed;
    ActivityIcon icon = ActivityIcon::Spinner;
    friend bool operator==(const ActivitySummary&, const ActivitySummary&) = default;
};

// One background command as its row shows it.
struct ActivityCommand {
    std::string name;
    std::vector<std::string> command_lines;
    // A local server address the command printed.
    std::optional<std::string> local_url;
    // Only for chats on this computer: a file on another machine cannot be opened here.
    std::optional<std::string> output_file;
    friend bool operator==(const ActivityCommand&, const ActivityCommand&) = default;
};

// The fold state of one row: whether it is unfolded and when that last changed.
struct ActivityFold {
    bool expanded = false;
    std::optional<gui::TimePoint> toggled;
};

struct ActivityState {
    // The header last built while the panel had content; shown while the panel fades out.
    std::optional<ActivitySummary> summary;
    bool finished_open = false;
    std::optional<gui::TimePoint> finished_toggled;
    bool shown = false;
    std::optional<gui::TimePoint> shown_changed;
    bool list_open = false;
    std::optional<gui::TimePoint> list_toggled;
    // Reads the tails of the commands' output files once a second while it lives.
    std::optional<gui::Task<void>> output_task;
    // When each child agent (by id) and background command (by name) was first seen.
    std::unordered_map<std::string, gui::TimePoint> started_at;
    std::unordered_set<std::string> finished_children;
    // Fold states by child id or command name.
    std::unordered_map<std::string, ActivityFold> expanded_rows;
    std::unordered_set<std::string> dismissed;
    gui::ScrollHandle list_scroll;
    // Command name to the last 16 KiB of its output file.
    std::unordered_map<std::string, std::string> outputs;
    // The rich text states of finished children's answers, by child id.
    std::unordered_map<std::string, gui::Entity<components::text::TextViewState>> answers;
};

inline constexpr size_t kOutputTail = 16384;

// Running and waiting children are active; the others have finished.
inline bool child_active(agent::ChildStatus status) {
    return status == agent::ChildStatus::Running || status == agent::ChildStatus::Waiting;
}

// The goal's status as the agent reports it.
enum class GoalStatus { Active, Paused, Blocked, UsageLimited, BudgetLimited, Complete, Other };
GoalStatus goal_status(std::string_view reported);
// "Active", "Paused", "Blocked", "Usage limit reached", "Budget reached", "Complete", or the
// reported text.
std::string goal_status_label(const Goal& goal);

// ---- bookkeeping ----

// Brings the tracker in step with the conversation after an agent event. True when it changed in
// a way the chat's saved state must follow.
bool update_activity(ActivityState& state, const Conversation& conversation, gui::TimePoint now);
// Stops the output polling and forgets the outputs read.
void clear_activity(ActivityState& state);

// ---- what the panel shows ----

struct ActivityContent {
    std::vector<const agent::Child*> children;
    std::vector<ActivityCommand> commands;
    std::vector<FinishedWork> finished;
    std::optional<Goal> goal;
    bool has_content() const {
        return !children.empty() || !commands.empty() || !finished.empty() || goal.has_value();
    }
};

// What the panel lists now. `local`: the chat runs on this computer.
ActivityContent gather_activity(const Conversation& conversation, const ActivityState& state,
                                bool local);

// The header for content that has something to show.
ActivitySummary activity_summary(const ActivityContent& content, const ActivityState& state,
                                 std::string_view folder, bool stale, gui::TimePoint now);

// "mm:ss" under an hour, "h:mm:ss" from an hour on.
std::string format_elapsed(std::chrono::seconds elapsed);

// The latest local server address in an output text (only its last 16 KiB are searched).
std::optional<std::string> local_server_url(std::string_view output);
// The address that starts at the match at `position` (of "localhost:", "127.0.0.1:", "0.0.0.0:" or
// "[::1]:"), with the scheme before it if any: (position, normalised URL).
std::optional<std::pair<size_t, std::string>> find_local_url(std::string_view text,
                                                             size_t position);

// Lines without their line feeds (and carriage returns before them); a final line feed makes no
// empty last line.
std::vector<std::string> split_activity_lines(std::string_view text);
std::string first_activity_line(std::string_view text);
// The words of `text` joined by single spaces.
std::string collapse_whitespace(std::string_view text);
// The first meaningful line of a finished child's answer, without heading and list marks.
std::string output_summary_line(std::string_view output);
// The first line of a step target, relative to the chat's folder when inside it, cut to 64
// grapheme clusters.
std::string activity_target_text(std::string_view target, std::string_view folder);

// The tails of the named output files, read off the main thread: the last 16 KiB of each regular
// file, with invalid UTF-8 replaced. Files that cannot be read are left out.
std::unordered_map<std::string, std::string> read_output_tails(
    const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace zephrin::chat
