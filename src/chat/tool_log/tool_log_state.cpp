/*
 * Decides when a tool log block opens and closes, and words the times in its header. A sync finds
 * the last message entry and the live keys, asks next_tool_log_phase for one step of each state
 * and lets apply_tool_log_phase write it. Clicks and hovers change the same ToolLogPhaseState
 * directly, so the next sync starts from what they left. The timing function reduces the calls to
 * one span, which the label functions turn into text.
 */
#include "chat/tool_log/tool_log_state.h"

#include <algorithm>

namespace zephrin::chat::tool_log {

using PhaseKind = ToolLogPhase::Kind;

std::optional<std::size_t> last_message_entry(const std::vector<ToolLogEntryInfo>& entries) {
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].kind == ToolLogEntryInfo::Kind::Message)
            return i;
    }
    return std::nullopt;
}

std::vector<std::uint64_t> live_tool_log_keys(const std::vector<ToolLogEntryInfo>& entries,
                                              bool busy) {
    std::vector<std::uint64_t> keys;
    if (!busy)
        return keys;
    for (std::size_t i = entries.size(); i-- > 0;) {
        const auto& e = entries[i];
        if (e.kind == ToolLogEntryInfo::Kind::Message)
            break;
        // With entries message, tools 1 (running), tools 2, the backward walk yields {2, 1}; once
        // the call in 1 finishes it yields {2}.
        if (e.kind == ToolLogEntryInfo::Kind::Tools && (i + 1 == entries.size() || e.has_running)) {
            keys.push_back(e.key);
        }
    }
    return keys;
}

ToolLogPhase next_tool_log_phase(const ToolLogPhaseState& state, bool live,
                                 bool taken_over_possible, std::optional<std::size_t> last,
                                 bool busy) {
    const ToolLogPhase& p = state.phase;
    const bool following = !state.following || *state.following;
    // A block opened while idle is the user's already, so takeover concerns an auto-opened one or
    // one opened in a busy turn. The result has opened_busy false, which keeps this test from
    // matching again and lets the block outlive the turn.
    const bool user_may_own =
        p.kind == PhaseKind::AutoOpen || (p.kind == PhaseKind::Open && p.opened_busy);
    if (!following && user_may_own && taken_over_possible)
        return ToolLogPhase::open(last, false);
    switch (p.kind) {
        case PhaseKind::Collapsed:
            return live ? ToolLogPhase::auto_open() : p;
        case PhaseKind::AutoOpen:
            return live ? p : ToolLogPhase::collapsed();
        case PhaseKind::Open:
            // An anchor of 0 no longer equals last once a message arrives at index 2, so the block
            // collapses; if it is still live, a later sync may auto-open it.
            if (p.anchor == last && (!p.opened_busy || busy))
                return p;
            return ToolLogPhase::collapsed();
        case PhaseKind::Closed:
            return p;
    }
    return p;
}

bool apply_tool_log_phase(ToolLogPhaseState& state, ToolLogPhase next, Instant now) {
    if (next == state.phase)
        return false;
    // Moving from AutoOpen to Open keeps opened_at, since the body was already showing.
    const bool was_shut =
        state.phase.kind == PhaseKind::Collapsed || state.phase.kind == PhaseKind::Closed;
    if (was_shut && next.shows_body())
        state.opened_at = now;
    if (!next.shows_body())
        state.hovered.reset();
    state.phase = next;
    return true;
}

void toggle_tool_log_phase(ToolLogPhaseState& state, std::optional<std::size_t> last, bool busy,
                           Instant now) {
    if (state.phase.shows_body()) {
        state.phase = ToolLogPhase::closed();
        state.hovered.reset();
    } else {
        state.phase = ToolLogPhase::open(last, busy);
        state.opened_at = now;
    }
}

bool set_tool_log_hover(ToolLogPhaseState& state, const gui::ElementId& id, bool hovered) {
    if (hovered) {
        if (state.hovered == id)
            return false;
        state.hovered = id;
        return true;
    }
    if (state.hovered != id)
        return false;
    state.hovered.reset();
    return true;
}

ToolLogTiming tool_log_timing(const std::vector<ToolCallTime>& calls, Instant now) {
    ToolLogTiming t;
    if (calls.empty())
        return t;
    t.start = calls.front().started;
    Instant latest = calls.front().started;
    for (const auto& c : calls) {
        t.start = std::min(t.start, c.started);
        // A recorded elapsed time wins over turn_ended. A call from 0 to 1 s and one from 1 s
        // until a turn end at 14 s give a total of 14 s; gaps between calls count too.
        const Instant until = c.turn_ended ? std::min(now, *c.turn_ended) : now;
        Duration elapsed = c.done ? *c.done : std::max(Duration{0}, until - c.started);
        latest = std::max(latest, c.started + elapsed);
        if (!c.done || *c.done > Duration{0})
            t.timed = true;
    }
    t.total = std::max(Duration{0}, latest - t.start);
    return t;
}

namespace {

std::string seconds_text(long long s) {
    if (s < 60)
        return std::to_string(s) + "s";
    return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
}

}  // namespace

std::string finished_label(const ToolLogTiming& timing) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    if (!timing.timed && timing.total < seconds(1)) {
        if (timing.total < milliseconds(100))
            return "Worked";
        return "Worked for 1s";
    }
    // 3725 s becomes 62m 5s, and a timed span of 400 ms is raised from 0 to 1s.
    long long s = std::max<long long>(1, duration_cast<seconds>(timing.total).count());
    return "Worked for " + seconds_text(s);
}

std::string failed_label(std::size_t failed) {
    if (failed == 0)
        return {};
    return std::to_string(failed) + " failed";
}

std::string working_clock(Instant start, Instant now) {
    long long e =
        std::chrono::duration_cast<std::chrono::seconds>(std::max(Duration{0}, now - start))
            .count();
    return seconds_text(e);
}

}  // namespace zephrin::chat::tool_log
