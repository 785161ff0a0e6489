#include "chat/tool_log/tool_log_state.h"

#include <gtest/gtest.h>

namespace zephrin::chat::tool_log {
namespace {

using PhaseKind = ToolLogPhase::Kind;
using E = ToolLogEntryInfo;
using namespace std::chrono_literals;

E msg() {
    return {E::Kind::Message, 0, false};
}
E tools(std::uint64_t key, bool running = false) {
    return {E::Kind::Tools, key, running};
}

const Instant phase_t0 = Instant{} + 1000s;

struct Fixture {
    std::unordered_map<std::uint64_t, ToolLogPhaseState> states;
    std::vector<std::uint64_t> sync(const std::vector<E>& entries, bool busy,
                                    Instant now = phase_t0) {
        return sync_tool_log_phases(states, entries, busy, now);
    }
    PhaseKind kind(std::uint64_t key) { return states.at(key).phase.kind; }
};

// A live entry is the last entry while busy, or one with an unfinished call after the last
// message; nothing is live while idle.
TEST(ToolLogState, LiveKeys) {
    struct Case {
        std::vector<E> entries;
        bool busy;
        std::vector<std::uint64_t> live;
    } cases[] = {
        {{msg(), tools(1)}, true, {1}},
        {{msg(), tools(1)}, false, {}},
        {{msg(), tools(1), tools(2)}, true, {2}},
        {{msg(), tools(1, true), tools(2)}, true, {2, 1}},
        {{tools(1, true), msg(), tools(2)}, true, {2}},
        {{msg(), tools(1), msg()}, true, {}},
        {{tools(1)}, true, {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(live_tool_log_keys(c.entries, c.busy), c.live);
}

// A new log of a busy turn is created open with both instants; it closes by itself once a text
// reply follows it.
TEST(ToolLogState, AutoOpenThenCollapse) {
    Fixture f;
    EXPECT_EQ(f.sync({msg(), tools(7)}, true), std::vector<std::uint64_t>{7});
    EXPECT_EQ(f.kind(7), PhaseKind::AutoOpen);
    EXPECT_EQ(f.states.at(7).created_at, phase_t0);
    EXPECT_EQ(f.states.at(7).opened_at, phase_t0);
    f.states.at(7).hovered = gui::ElementId("tool-call", uint64_t{7});
    EXPECT_EQ(f.sync({msg(), tools(7), msg()}, true, phase_t0 + 1s), std::vector<std::uint64_t>{7});
    EXPECT_EQ(f.kind(7), PhaseKind::Collapsed);
    EXPECT_FALSE(f.states.at(7).hovered);
    EXPECT_TRUE(f.sync({msg(), tools(7), msg()}, true).empty());
}

// Opened by the user while idle: stays open across syncs until a newer message entry appears.
TEST(ToolLogState, OpenedIdleStaysUntilNextMessage) {
    Fixture f;
    f.states[3];
    toggle_tool_log_phase(f.states.at(3), 0, false, phase_t0);
    EXPECT_EQ(f.states.at(3).phase, ToolLogPhase::open(0, false));
    EXPECT_TRUE(f.sync({msg(), tools(3)}, false).empty());
    EXPECT_TRUE(f.sync({msg(), tools(3)}, false).empty());
    f.sync({msg(), tools(3), msg()}, true);
    EXPECT_EQ(f.kind(3), PhaseKind::Collapsed);
}

// Opened during a running turn: closes when the turn ends, unless the user scrolled the body
// first, which makes it the user's until the next message.
TEST(ToolLogState, OpenedBusyClosesAtTurnEndUnlessTakenOver) {
    Fixture f;
    f.states[3];
    toggle_tool_log_phase(f.states.at(3), 0, true, phase_t0);
    f.sync({msg(), tools(3)}, true);
    EXPECT_EQ(f.states.at(3).phase, ToolLogPhase::open(0, true));
    f.sync({msg(), tools(3)}, false);
    EXPECT_EQ(f.kind(3), PhaseKind::Collapsed);

    Fixture g;
    g.states[3];
    toggle_tool_log_phase(g.states.at(3), 0, true, phase_t0);
    *g.states.at(3).following = false;
    g.sync({msg(), tools(3)}, true);
    EXPECT_EQ(g.states.at(3).phase, ToolLogPhase::open(0, false));
    g.sync({msg(), tools(3)}, false);
    EXPECT_EQ(g.states.at(3).phase, ToolLogPhase::open(0, false));
    g.sync({msg(), tools(3), msg()}, false);
    EXPECT_EQ(g.kind(3), PhaseKind::Collapsed);
}

// An auto-opened log whose body was scrolled away from its end is taken over by the user.
TEST(ToolLogState, AutoOpenTakenOver) {
    Fixture f;
    f.sync({msg(), tools(4)}, true);
    *f.states.at(4).following = false;
    f.sync({msg(), tools(4)}, true);
    EXPECT_EQ(f.states.at(4).phase, ToolLogPhase::open(0, false));
}

// A log closed by the user stays closed while calls keep arriving.
TEST(ToolLogState, ClosedStaysClosed) {
    Fixture f;
    f.sync({msg(), tools(5)}, true);
    toggle_tool_log_phase(f.states.at(5), 0, true, phase_t0);
    EXPECT_EQ(f.kind(5), PhaseKind::Closed);
    f.sync({msg(), tools(5, true)}, true);
    f.sync({msg(), tools(5)}, true);
    EXPECT_EQ(f.kind(5), PhaseKind::Closed);
}

// Two logs in one turn: the earlier stays live only while one of its calls runs.
TEST(ToolLogState, TwoLogsInOneTurn) {
    Fixture f;
    f.sync({msg(), tools(1, true), tools(2)}, true);
    EXPECT_EQ(f.kind(1), PhaseKind::AutoOpen);
    EXPECT_EQ(f.kind(2), PhaseKind::AutoOpen);
    f.sync({msg(), tools(1, false), tools(2)}, true);
    EXPECT_EQ(f.kind(1), PhaseKind::Collapsed);
    EXPECT_EQ(f.kind(2), PhaseKind::AutoOpen);
}

// A log first drawn (not live) gets no appear instant; opening it stamps opened_at.
TEST(ToolLogState, ToggleStampsOpenInstant) {
    ToolLogPhaseState s;
    toggle_tool_log_phase(s, std::nullopt, false, phase_t0 + 5s);
    EXPECT_EQ(s.phase, ToolLogPhase::open(std::nullopt, false));
    EXPECT_EQ(s.opened_at, phase_t0 + 5s);
    EXPECT_FALSE(s.created_at);
    s.hovered = gui::ElementId("tool-call", uint64_t{1});
    toggle_tool_log_phase(s, std::nullopt, false, phase_t0 + 6s);
    EXPECT_EQ(s.phase.kind, PhaseKind::Closed);
    EXPECT_FALSE(s.hovered);
}

// Entering B then leaving A late keeps B hovered.
TEST(ToolLogState, HoverLateLeave) {
    ToolLogPhaseState s;
    gui::ElementId a("tool-call", uint64_t{1}), b("tool-call", uint64_t{2});
    EXPECT_TRUE(set_tool_log_hover(s, a, true));
    EXPECT_TRUE(set_tool_log_hover(s, b, true));
    EXPECT_FALSE(set_tool_log_hover(s, a, false));
    EXPECT_EQ(s.hovered, b);
    EXPECT_TRUE(set_tool_log_hover(s, b, false));
    EXPECT_FALSE(s.hovered);
    EXPECT_FALSE(set_tool_log_hover(s, b, false));
}

// Finished labels: below 100 ms untimed "Worked", else whole seconds, at least 1, minutes without
// hours.
TEST(ToolLogState, FinishedLabel) {
    struct Case {
        std::vector<ToolCallTime> calls;
        std::string want;
    } cases[] = {
        {{{phase_t0, 0ms}, {phase_t0 + 50ms, 0ms}}, "Worked"},
        {{{phase_t0, 0ms}, {phase_t0 + 500ms, 0ms}}, "Worked for 1s"},
        {{{phase_t0, 400ms}}, "Worked for 1s"},
        {{{phase_t0, 59900ms}}, "Worked for 59s"},
        {{{phase_t0, 60s}}, "Worked for 1m 0s"},
        {{{phase_t0, 3725s}}, "Worked for 62m 5s"},
        {{{phase_t0, 1s}, {phase_t0 + 10s, 2s}}, "Worked for 12s"},
        // A call still running when its turn ended counts up to that end.
        {{{phase_t0, 1s}, {phase_t0 + 1s, std::nullopt, phase_t0 + 14s}}, "Worked for 14s"},
        {{{phase_t0, 20s}, {phase_t0 + 1s, std::nullopt, phase_t0 + 14s}}, "Worked for 20s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(finished_label(tool_log_timing(c.calls, phase_t0 + 10000s)), c.want) << c.want;
    EXPECT_EQ(failed_label(0), "");
    EXPECT_EQ(failed_label(3), "3 failed");
}

// The working clock counts whole seconds from the earliest start; a clock behind the start
// reads 0s.
TEST(ToolLogState, WorkingClock) {
    EXPECT_EQ(working_clock(phase_t0, phase_t0), "0s");
    EXPECT_EQ(working_clock(phase_t0, phase_t0 + 999ms), "0s");
    EXPECT_EQ(working_clock(phase_t0, phase_t0 + 59s), "59s");
    EXPECT_EQ(working_clock(phase_t0, phase_t0 + 61s), "1m 1s");
    EXPECT_EQ(working_clock(phase_t0, phase_t0 - 5s), "0s");
    ToolLogTiming running = tool_log_timing({{phase_t0, std::nullopt}}, phase_t0 - 5s);
    EXPECT_EQ(running.total, Duration{0});
    EXPECT_TRUE(running.timed);
}

}  // namespace
}  // namespace zephrin::chat::tool_log
