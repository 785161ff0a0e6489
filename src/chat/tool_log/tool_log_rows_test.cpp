#include "chat/tool_log/tool_log_rows.h"

#include <gtest/gtest.h>

namespace zephrin::chat::tool_log {
namespace {

using namespace std::chrono_literals;
using R = ToolLogRow;

const Instant t0 = Instant{} + 1000s;

std::string numbered_lines(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

ToolRow call(std::uint64_t id, ToolKind kind, std::string target, std::string output = {},
             bool running = false) {
    ToolRow r;
    r.sequence = id;
    r.kind = kind;
    r.name = "tool";
    r.target = std::move(target);
    r.output = LineText::from_text(std::move(output));
    r.started = t0;
    if (!running)
        r.elapsed = 2s;
    return r;
}

std::vector<R> rows_of(ToolLogState& state, const std::vector<ToolRow>& calls,
                       bool auto_expand = false) {
    update_tool_log_rows(state, calls, auto_expand, t0);
    return state.rows;
}

// A final line break starts no line; an empty line in the middle counts.
TEST(ToolLogRows, LineCounts) {
    struct Case {
        std::string text;
        std::size_t lines;
    } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb\n", 2}, {"a\n\nb", 3}, {"\n", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(text_lines(LineText::from_text(c.text)), c.lines) << c.text;
}

// Consecutive reads of the same list status fold into one group; a listing next to a file read,
// or a lone read between edits, stays a call row. "List file" is too short to be a listing.
TEST(ToolLogRows, ReadGroups) {
    struct Case {
        const char* why;
        std::vector<ToolRow> calls;
        std::vector<R> rows;
    } cases[] = {
        {"two reads",
         {call(1, ToolKind::Read, "a.rs"), call(2, ToolKind::Read, "b.rs")},
         {R::read_group(0, 2)}},
        {"listing then read",
         {call(1, ToolKind::Read, "List files in src"), call(2, ToolKind::Read, "b.rs")},
         {R::call_row(0, false), R::call_row(1, false)}},
        {"'List file' is no listing",
         {call(1, ToolKind::Read, "List file"), call(2, ToolKind::Read, "b.rs")},
         {R::read_group(0, 2)}},
        {"read between edits",
         {call(1, ToolKind::Edit, "x"), call(2, ToolKind::Read, "a"), call(3, ToolKind::Edit, "y")},
         {R::call_row(0, false), R::call_row(1, false), R::call_row(2, false)}},
    };
    for (auto& c : cases) {
        ToolLogState state;
        EXPECT_EQ(rows_of(state, c.calls), c.rows) << c.why;
    }
}

// A group shows up to three distinct targets and counts the further distinct ones.
TEST(ToolLogRows, ReadGroupSummary) {
    ToolLogState state;
    std::vector<ToolRow> distinct, same;
    for (std::uint64_t i = 0; i < 5; ++i) {
        distinct.push_back(call(i + 1, ToolKind::Read, "f" + std::to_string(i)));
        same.push_back(call(i + 1, ToolKind::Read, "same"));
    }
    distinct[3].elapsed.reset();
    rows_of(state, distinct);
    const ReadGroupSummary& g = state.group_summaries.at(1);
    EXPECT_EQ(g.shown, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(g.more, 2u);
    EXPECT_TRUE(g.running);

    ToolLogState other;
    rows_of(other, same);
    EXPECT_EQ(other.group_summaries.at(1).shown, std::vector<std::size_t>{0});
    EXPECT_EQ(other.group_summaries.at(1).more, 0u);

    // Expanding the group lists its members as nested call rows.
    other.expanded_groups.insert(1);
    EXPECT_EQ(rows_of(other, same).size(), 6u);
    EXPECT_EQ(other.rows[1], R::call_row(0, true));
}

// An open edit shows the head of its diff, a command the tail of its output; a finished long
// output gets an expand row, a running one does not; fully expanded shows every line.
TEST(ToolLogRows, OpenCallRows) {
    ToolLogState state;
    std::vector<ToolRow> calls = {call(1, ToolKind::Edit, "src/a.rs", numbered_lines(20)),
                                  call(2, ToolKind::Run, "make", numbered_lines(20))};
    state.open_calls = {{1, true}, {2, true}};
    auto rows = rows_of(state, calls);
    std::vector<R> expected = {R::call_row(0, false)};
    for (std::size_t j = 0; j < 6; ++j)
        expected.push_back(R::output_line(0, false, j));
    expected.push_back(R::expand(0, true, false));
    expected.push_back(R::call_row(1, false));
    expected.push_back(R::command_line(1, false, 0));
    for (std::size_t j = 14; j < 20; ++j)
        expected.push_back(R::output_line(1, false, j));
    expected.push_back(R::expand(1, true, false));
    EXPECT_EQ(rows, expected);

    calls[1].elapsed.reset();
    ++calls[1].revision;
    rows = rows_of(state, calls);
    EXPECT_EQ(rows.back(), R::output_line(1, false, 19)) << "a running call has no expand row";

    state.fully_expanded.insert(1);
    rows = rows_of(state, calls);
    EXPECT_EQ(rows[20], R::output_line(0, false, 19));
    EXPECT_EQ(rows[21], R::expand(0, false, false));
}

// Without an open choice only a running command opens, and only with auto-expand on; when it
// finishes it stays open with all its lines unless the user closed it.
TEST(ToolLogRows, AutoExpandRunningCommand) {
    ToolLogState state;
    std::vector<ToolRow> calls = {call(1, ToolKind::Run, "npm test", numbered_lines(10), true)};
    EXPECT_EQ(rows_of(state, calls, false).size(), 1u);
    EXPECT_EQ(rows_of(state, calls, true).size(), 1u + 1 + 6) << "changing the setting rebuilds";

    calls[0].elapsed = 3s;
    ++calls[0].revision;
    auto rows = rows_of(state, calls, true);
    EXPECT_EQ(state.open_calls.at(1), true);
    EXPECT_TRUE(state.fully_expanded.contains(1));
    EXPECT_EQ(rows.size(), 1u + 1 + 10 + 1);

    ToolLogState closed;
    std::vector<ToolRow> again = {call(1, ToolKind::Run, "npm test", numbered_lines(10), true)};
    rows_of(closed, again, true);
    closed.open_calls[1] = false;
    again[0].elapsed = 3s;
    ++again[0].revision;
    EXPECT_EQ(rows_of(closed, again, true).size(), 1u);
    EXPECT_FALSE(closed.fully_expanded.contains(1));
}

// Unchanged calls rebuild nothing; new output spliced into the last call keeps the rows above.
TEST(ToolLogRows, SpliceKeepsPrefix) {
    ToolLogState state;
    std::vector<ToolRow> calls = {call(1, ToolKind::Edit, "a"),
                                  call(2, ToolKind::Run, "ls", "x\n", true)};
    state.open_calls[2] = true;
    EXPECT_TRUE(update_tool_log_rows(state, calls, false, t0));
    EXPECT_EQ(state.list.item_count(), 4u);
    EXPECT_FALSE(update_tool_log_rows(state, calls, false, t0));
    calls[1].output.append("y\n");
    ++calls[1].revision;
    EXPECT_TRUE(update_tool_log_rows(state, calls, false, t0 + 10ms));
    EXPECT_EQ(state.list.item_count(), 5u);
    EXPECT_EQ(state.node_rows, (std::vector<std::size_t>{0, 1}));
}

// Rows added to an open log appear node by node, 65 ms apart, after the latest pending one; rows
// of a first build appear from the open instant instead.
TEST(ToolLogRows, AppearTimes) {
    ToolLogState state;
    state.opened_at = t0;
    std::vector<ToolRow> calls = {call(1, ToolKind::Edit, "a")};
    update_tool_log_rows(state, calls, false, t0);
    EXPECT_TRUE(state.appear_times.empty());
    EXPECT_EQ(row_appear_time(state, 0, t0), t0 + 90ms);

    calls.push_back(call(2, ToolKind::Edit, "b"));
    calls.push_back(call(3, ToolKind::Edit, "c"));
    update_tool_log_rows(state, calls, false, t0 + 100ms);
    EXPECT_EQ(state.appear_times.at(R::call_row(1, false)), t0 + 100ms);
    EXPECT_EQ(state.appear_times.at(R::call_row(2, false)), t0 + 165ms);

    calls.push_back(call(4, ToolKind::Edit, "d"));
    update_tool_log_rows(state, calls, false, t0 + 110ms);
    EXPECT_EQ(state.appear_times.at(R::call_row(3, false)), t0 + 230ms);

    // Recorded times are pruned once 480 ms old; the rows then draw fully shown.
    calls.push_back(call(5, ToolKind::Edit, "e"));
    update_tool_log_rows(state, calls, false, t0 + 800ms);
    EXPECT_FALSE(state.appear_times.contains(R::call_row(1, false)));
    EXPECT_EQ(row_appear_time(state, 1, t0 + 800ms), std::nullopt);
}

// A burst of calls added at once staggers like an opening: no added row waits more than ten
// node steps, so a thousand new rows are all shown within a second.
TEST(ToolLogRows, AddedRowsWaitAtMostTenSteps) {
    ToolLogState state;
    state.opened_at = t0;
    std::vector<ToolRow> calls = {call(1, ToolKind::Edit, "a")};
    update_tool_log_rows(state, calls, false, t0);
    for (std::uint64_t i = 2; i <= 1000; ++i)
        calls.push_back(call(i, ToolKind::Edit, "f" + std::to_string(i)));
    update_tool_log_rows(state, calls, false, t0 + 100ms);
    EXPECT_EQ(state.appear_times.at(R::call_row(1, false)), t0 + 100ms);
    EXPECT_EQ(state.appear_times.at(R::call_row(5, false)), t0 + 100ms + 4 * 65ms);
    for (std::size_t row : {std::size_t{11}, std::size_t{500}, std::size_t{999}})
        EXPECT_EQ(state.appear_times.at(R::call_row(row, false)), t0 + 100ms + 10 * 65ms) << row;
    // The next burst starts no later either.
    calls.push_back(call(1001, ToolKind::Edit, "g"));
    update_tool_log_rows(state, calls, false, t0 + 110ms);
    EXPECT_EQ(state.appear_times.at(R::call_row(1000, false)), t0 + 110ms + 10 * 65ms);
    update_tool_log_rows(state, calls, false, t0 + 1500ms);
    EXPECT_TRUE(state.appear_times.empty());
}

// From the open instant: 90 ms, then 65 ms per node row, the rank capped at 10; nothing once the
// window has passed.
TEST(ToolLogRows, AppearFromOpenInstant) {
    ToolLogState state;
    std::vector<ToolRow> calls;
    for (std::uint64_t i = 0; i < 14; ++i)
        calls.push_back(call(i + 1, ToolKind::Edit, "f" + std::to_string(i)));
    update_tool_log_rows(state, calls, false, t0);
    state.opened_at = t0;
    EXPECT_EQ(row_appear_time(state, 0, t0), t0 + 90ms);
    EXPECT_EQ(row_appear_time(state, 3, t0), t0 + 90ms + 3 * 65ms);
    EXPECT_EQ(row_appear_time(state, 12, t0), t0 + 90ms + 10 * 65ms);
    EXPECT_EQ(row_appear_time(state, 0, t0 + 570ms), std::nullopt);
    EXPECT_EQ(row_appear_time(state, 99, t0), std::nullopt);
}

// While the reader scrolled away from the end, a rebuild keeps the row at the top in place.
TEST(ToolLogRows, AnchorKeepsPlace) {
    ToolLogState state;
    std::vector<ToolRow> calls = {call(1, ToolKind::Run, "a", numbered_lines(3)),
                                  call(2, ToolKind::Run, "b", numbered_lines(3))};
    state.open_calls = {{1, false}, {2, true}};
    update_tool_log_rows(state, calls, false, t0);
    *state.following = false;
    state.list.scroll_to({1, 5});  // call 2's row
    state.open_calls[1] = true;    // call 1 opens above it: 4 new rows
    update_tool_log_rows(state, calls, false, t0);
    EXPECT_EQ(state.list.logical_scroll_top(), (gui::ListOffset{5, 5}));
}

TEST(ToolLogRows, Texts) {
    EXPECT_EQ(elapsed_status(99ms), "");
    EXPECT_EQ(elapsed_status(100ms), "0.1s");
    EXPECT_EQ(elapsed_status(2300ms), "2.3s");
    EXPECT_EQ(elapsed_status(125s), "125.0s");
    EXPECT_EQ(expand_label(7, true), "… 1 more line");
    EXPECT_EQ(expand_label(10, true), "… 4 more lines");
    EXPECT_EQ(expand_label(10, false), "Show less");
}

// A line's spans are clipped to it and made relative to its start.
TEST(ToolLogRows, SpansForLine) {
    const gui::Hsla a = gui::rgb(0x111111), b = gui::rgb(0x222222);
    std::vector<CommandSpan> spans = {{0, 4, a}, {5, 12, b}};
    EXPECT_EQ(spans_for_line(spans, 0, 4), (std::vector<CommandSpan>{{0, 4, a}}));
    EXPECT_EQ(spans_for_line(spans, 8, 14), (std::vector<CommandSpan>{{0, 4, b}}));
    EXPECT_TRUE(spans_for_line(spans, 12, 20).empty());
}

// The outline of a straight line is a closed band one unit wide around it.
TEST(ToolLogRows, ThinPolyline) {
    gui::PathBuilder builder;
    std::vector<gui::Point<>> points = {{0, 0}, {10, 0}};
    thin_polyline_path(builder, points);
    auto path = builder.build();
    ASSERT_TRUE(path.ok());
    const gui::Bounds<> b = path->bounds();
    EXPECT_FLOAT_EQ(b.origin.y, -0.5f);
    EXPECT_FLOAT_EQ(b.size.height, 1.0f);
    EXPECT_FLOAT_EQ(b.size.width, 10.0f);
}

}  // namespace
}  // namespace zephrin::chat::tool_log
