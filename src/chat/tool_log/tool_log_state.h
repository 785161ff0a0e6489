#pragma once

// The expansion state of one tool log block and the rules that move it along with the
// conversation: a block the user never touched opens by itself while it is live and closes when
// the work moves on; one the user opened or closed stays that way until its anchor message is
// passed. `sync_tool_log_phases` is the pure core of the chat view's tool log sync; the labels and
// clocks of the block header are here too, as they only read instants.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/element/element_id.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::chat::tool_log {

using Instant = gui::TimePoint;
using gui::Duration;

struct ToolLogPhase {
    enum class Kind { Collapsed, AutoOpen, Open, Closed };
    Kind kind = Kind::Collapsed;
    // For `Open`: the last message entry when it was opened, and whether the chat was busy then.
    std::optional<std::size_t> anchor;
    bool opened_busy = false;

    static ToolLogPhase collapsed() { return {}; }
    static ToolLogPhase auto_open() { return {Kind::AutoOpen, std::nullopt, false}; }
    static ToolLogPhase open(std::optional<std::size_t> anchor, bool busy) {
        return {Kind::Open, anchor, busy};
    }
    static ToolLogPhase closed() { return {Kind::Closed, std::nullopt, false}; }

    bool shows_body() const { return kind == Kind::AutoOpen || kind == Kind::Open; }
    friend bool operator==(const ToolLogPhase&, const ToolLogPhase&) = default;
};

// The fields of a block's state that the phase rules read and write. The block's view keeps the
// rest (rows, list, appear times) beside it.
struct ToolLogPhaseState {
    ToolLogPhase phase;
    // Shared with the body's scroll handle: the body keeps its newest row in view.
    std::shared_ptr<bool> following = std::make_shared<bool>(true);
    std::optional<Instant> created_at;
    std::optional<Instant> opened_at;
    std::optional<gui::ElementId> hovered;
};

// What the sync needs to know of one transcript entry.
struct ToolLogEntryInfo {
    enum class Kind { Message, Tools, Other };  // Message: a user message or agent text
    Kind kind = Kind::Other;
    std::uint64_t key = 0;     // Tools: the id of its first call
    bool has_running = false;  // Tools: one of its calls has no elapsed time yet
};

// The keys of the live tool-call entries: while busy, walking back from the end to the first
// message entry, the very last entry and entries with a running call.
std::vector<std::uint64_t> live_tool_log_keys(const std::vector<ToolLogEntryInfo>& entries,
                                              bool busy);

// The index of the last message entry.
std::optional<std::size_t> last_message_entry(const std::vector<ToolLogEntryInfo>& entries);

// Creates states for live keys that have none (with `created_at`), moves every state to its new
// phase and returns the keys whose phase changed (their rows need measuring again).
template <typename State>
std::vector<std::uint64_t> sync_tool_log_phases(std::unordered_map<std::uint64_t, State>& states,
                                                const std::vector<ToolLogEntryInfo>& entries,
                                                bool busy, Instant now);

// The new phase of one state: `taken_over_possible` says a tool-call entry with this key lies
// after the last message entry (anywhere when there is none).
ToolLogPhase next_tool_log_phase(const ToolLogPhaseState& state, bool live,
                                 bool taken_over_possible, std::optional<std::size_t> last,
                                 bool busy);

// Applies a phase change with its side effects (open instant, hover cleared). False when the
// phase is unchanged.
bool apply_tool_log_phase(ToolLogPhaseState& state, ToolLogPhase next, Instant now);

// The header click: a closed block opens as the user's, an open one closes for good.
void toggle_tool_log_phase(ToolLogPhaseState& state, std::optional<std::size_t> last, bool busy,
                           Instant now);

// Hover of a row of the block: leaving a row clears the hover only while it still names that row
// (the leave of one row may arrive after the enter of the next). True when it changed.
bool set_tool_log_hover(ToolLogPhaseState& state, const gui::ElementId& id, bool hovered);

// ---- header labels ----

// Durations of a block from the calls' start instants and elapsed times.
struct ToolLogTiming {
    Duration total{0};
    bool timed = false;  // some call runs or has a non-zero elapsed time
    Instant start{};     // the earliest start
};

struct ToolCallTime {
    Instant started{};
    std::optional<Duration> done;  // absent while running
    // A running call's time stops here: the turn ended without the call's end.
    std::optional<Instant> turn_ended{};
};

ToolLogTiming tool_log_timing(const std::vector<ToolCallTime>& calls, Instant now);

// "Worked", "Worked for 5s", "Worked for 62m 5s".
std::string finished_label(const ToolLogTiming& timing);
// "3 failed", or empty when none failed.
std::string failed_label(std::size_t failed);
// The running clock: "0s", "59s", "1m 0s".
std::string working_clock(Instant start, Instant now);

// The timing constants the block and its rows share.
inline constexpr auto kAppearDuration = std::chrono::milliseconds(240);
inline constexpr auto kWorkingTick = std::chrono::seconds(1);
inline constexpr auto kFirstRowDelay = std::chrono::milliseconds(90);
inline constexpr auto kNodeRowDelay = std::chrono::milliseconds(65);
inline constexpr int kNodeRankCap = 10;
inline constexpr auto kRowAppearWindow = std::chrono::milliseconds(480);
inline constexpr auto kRowFade = std::chrono::milliseconds(360);

// ---- template body ----

template <typename State>
std::vector<std::uint64_t> sync_tool_log_phases(std::unordered_map<std::uint64_t, State>& states,
                                                const std::vector<ToolLogEntryInfo>& entries,
                                                bool busy, Instant now) {
    const std::optional<std::size_t> last = last_message_entry(entries);
    const std::vector<std::uint64_t> live = live_tool_log_keys(entries, busy);
    for (std::uint64_t key : live) {
        if (!states.contains(key)) {
            State fresh;
            static_cast<ToolLogPhaseState&>(fresh).created_at = now;
            states.emplace(key, std::move(fresh));
        }
    }
    std::vector<std::uint64_t> changed;
    for (auto& [key, state] : states) {
        bool is_live = false;
        for (std::uint64_t k : live)
            is_live = is_live || k == key;
        bool after_last = false;
        for (std::size_t i = last ? *last + 1 : 0; i < entries.size() && !after_last; ++i) {
            after_last = entries[i].kind == ToolLogEntryInfo::Kind::Tools && entries[i].key == key;
        }
        ToolLogPhaseState& s = state;
        if (apply_tool_log_phase(s, next_tool_log_phase(s, is_live, after_last, last, busy), now)) {
            changed.push_back(key);
        }
    }
    return changed;
}

}  // namespace zephrin::chat::tool_log
