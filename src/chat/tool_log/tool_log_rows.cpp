/*
 * Turns the calls of a tool log into a flat list of rows and keeps a virtual list in step with it.
 * `update_tool_log_rows` compares call summaries with the last round, rebuilds the rows if
 * something differs, splices the changed middle into the list, and then restores the scroll
 * position and schedules when new rows appear. Rows refer to calls by index, while what the user
 * opened or expanded is kept by sequence number, so it survives a rebuild. The functions at the
 * end serve the drawing: appearance times, the rail's outline, labels and colour spans.
 */
#include "chat/tool_log/tool_log_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/panic.h"

namespace zephrin::chat::tool_log {

using Kind = ToolLogRowKind;

// Compares just the fields that carry meaning for the kind. In a ReadGroup `call` is the first
// index and `line` the index past the last, so a group that gained a call differs from its old
// row.
bool operator==(const ToolLogRow& a, const ToolLogRow& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
        case Kind::ReadGroup:
            return a.call == b.call && a.line == b.line;
        case Kind::Call:
            return a.flag1 == b.flag1 && a.call == b.call;
        case Kind::CommandLine:
        case Kind::OutputLine:
            return a.flag1 == b.flag1 && a.call == b.call && a.line == b.line;
        case Kind::Expand:
            return a.flag1 == b.flag1 && a.flag2 == b.flag2 && a.call == b.call;
    }
    return false;
}

std::size_t ToolLogRowHash::operator()(const ToolLogRow& row) const {
    // Only fields every kind compares, so equal rows hash alike.
    std::size_t h = static_cast<std::size_t>(row.kind);
    // The lines of one call share a hash and are told apart by the comparison above.
    h = h * 1000003u ^ std::hash<std::uint64_t>{}(row.call);
    return h;
}

// Creates the cache on first use and stores it in the call, which owns it. The display text is
// computed once from kind, target and name; later calls return it as it is. An `any` holding
// another type counts as empty and is overwritten.
CallViewCache& call_view_cache(const ToolRow& call) {
    auto* cache = std::any_cast<std::shared_ptr<CallViewCache>>(&call.caches.view);
    if (!cache) {
        auto fresh = std::make_shared<CallViewCache>();
        fresh->display = tool_display_text(call.kind, call.target, call.name);
        call.caches.view = fresh;
        return *fresh;
    }
    return **cache;
}

std::size_t text_lines(const LineText& text) {
    // A final line break ends the last line and starts no new one, so "a\nb\n" is two lines.
    std::size_t n = text.line_count();
    if (n > 0 && text.text().back() == '\n')
        --n;
    return n;
}

std::size_t text_lines(const LineIndexedText& text) {
    // A final line break already starts no line here.
    return text.line_count();
}

const LineIndexedText& call_display_text(const ToolRow& call) {
    return call_view_cache(call).display;
}

bool has_command_lines(const ToolRow& call) {
    return !call.target.empty() && !call.title_only && call.kind != ToolKind::Read &&
           call.kind != ToolKind::Edit;
}

// Matches the early return in `push_call_rows`: when this is false, the call has nothing to open.
// Change both together.
bool has_outputs(const ToolRow& call) {
    return text_lines(call.output) > 0 || has_command_lines(call);
}

// The fingerprint that decides whether rows are rebuilt. Whatever affects a call's rows must be
// part of it, or `update_tool_log_rows` would return early and leave the old rows. `open` keeps
// its default when the call has no recorded choice.
ToolCallSummary tool_call_summary(const ToolLogState& state, const ToolRow& call) {
    ToolCallSummary s;
    s.id = call.sequence;
    s.revision = call.revision;
    if (auto it = state.open_calls.find(call.sequence); it != state.open_calls.end()) {
        s.open = it->second ? OpenChoice::Open : OpenChoice::Closed;
    }
    s.live = call.running();
    s.group_expanded = state.expanded_groups.contains(call.sequence);
    s.fully_expanded = state.fully_expanded.contains(call.sequence);
    return s;
}

// Adds the call's own row, then, if it is open, its command lines, its output lines and possibly
// an expand row.
void push_call_rows(const ToolLogState& state, std::vector<ToolLogRow>& rows,
                    const std::vector<ToolRow>& calls, std::size_t index, bool nested,
                    bool auto_expand) {
    ZCHECK(index < calls.size(), "tool log row for a call past the end");
    const ToolRow& call = calls[index];
    rows.push_back(ToolLogRow::call_row(index, nested));
    const std::size_t d = text_lines(call.output);
    const bool commands = has_command_lines(call);
    if (d == 0 && !commands)
        return;
    // A recorded choice wins over automatic opening, so a running command the user closed stays
    // closed. Without one, just a running Run call opens, and that only with `auto_expand`.
    if (auto it = state.open_calls.find(call.sequence); it != state.open_calls.end()) {
        if (!it->second)
            return;
    } else if (!(auto_expand && call.kind == ToolKind::Run && call.running())) {
        return;
    }
    if (commands) {
        const std::size_t lines = text_lines(call_display_text(call));
        for (std::size_t j = 0; j < lines; ++j)
            rows.push_back(ToolLogRow::command_line(index, nested, j));
    }
    // Output is cut to six lines unless the call has finished and was fully expanded; a running
    // call stays cut even if it is in that set.
    std::size_t e = std::min<std::size_t>(d, 6);
    bool collapsed = true;
    if (!call.running() && state.fully_expanded.contains(call.sequence)) {
        e = d;
        collapsed = false;
    }
    const std::size_t first = call.kind == ToolKind::Edit ? 0 : d - e;
    for (std::size_t j = first; j < first + e; ++j)
        rows.push_back(ToolLogRow::output_line(index, nested, j));
    if (d > 6 && !call.running())
        rows.push_back(ToolLogRow::expand(index, collapsed, nested));
}

namespace {

bool is_listing(const ToolRow& call) {
    return call.target.size() >= 10 && call.target.starts_with("List files");
}

// Counts distinct targets: the first three are kept by call index, the others add to `more`.
// Targets a, b, a, c, d, e give shown = 0, 1, 3 and more = 2. A repeated read still counts towards
// `running`, which is why that is set before the duplicate check.
ReadGroupSummary read_group_summary(const std::vector<ToolRow>& calls, std::size_t first,
                                    std::size_t end) {
    ReadGroupSummary g;
    std::vector<std::string_view> seen;
    for (std::size_t i = first; i < end; ++i) {
        const ToolRow& c = calls[i];
        g.running = g.running || c.running();
        if (std::find(seen.begin(), seen.end(), std::string_view(c.target)) != seen.end())
            continue;
        seen.push_back(c.target);
        if (g.shown.size() < 3) {
            g.shown.push_back(i);
        } else {
            ++g.more;
        }
    }
    return g;
}

// Folds two or more neighbouring reads into one group row. Read, Read, Run, Read becomes a group
// over calls 0 and 1, then rows for calls 2 and 3. Listings and file reads never share a group, so
// a switch between them ends the run.
std::vector<ToolLogRow> build_rows(ToolLogState& state, const std::vector<ToolRow>& calls,
                                   bool auto_expand) {
    std::vector<ToolLogRow> rows;
    state.group_summaries.clear();
    std::size_t i = 0;
    while (i < calls.size()) {
        std::size_t r = 0;
        if (calls[i].kind == ToolKind::Read) {
            const bool listing = is_listing(calls[i]);
            while (i + r < calls.size() && calls[i + r].kind == ToolKind::Read &&
                   is_listing(calls[i + r]) == listing)
                ++r;
        }
        if (r < 2) {
            push_call_rows(state, rows, calls, i, false, auto_expand);
            ++i;
            continue;
        }
        // The group goes by its first call's sequence number, so it stays expanded when more reads
        // join at its end.
        const std::uint64_t key = calls[i].sequence;
        state.group_summaries[key] = read_group_summary(calls, i, i + r);
        rows.push_back(ToolLogRow::read_group(i, i + r));
        if (state.expanded_groups.contains(key)) {
            for (std::size_t j = i; j < i + r; ++j)
                push_call_rows(state, rows, calls, j, true, auto_expand);
        }
        i += r;
    }
    return rows;
}

void scroll_to_end(ToolLogState& state) {
    if (!*state.following || state.rows.empty())
        return;
    // An item index equal to the count means the end of the list. The smaller of the two counts
    // keeps the index in range for the list.
    state.list.scroll_to({std::min(state.rows.size(), state.list.item_count()), 0});
}

// The row at the top of the view, named by its call's sequence number, because the call's index
// may differ after the rebuild.
struct Anchor {
    Kind kind;
    std::uint64_t id;
    std::uint64_t line;
    gui::Pixels offset;
};

bool call_changed(const std::vector<ToolCallSummary>& old, const std::vector<ToolRow>& calls,
                  std::size_t c) {
    // A call without a counterpart at the same position counts as changed.
    if (c >= old.size() || c >= calls.size())
        return true;
    return old[c].id != calls[c].sequence || old[c].revision != calls[c].revision ||
           old[c].live != calls[c].running();
}

bool row_call_changed(const ToolLogRow& row, const std::vector<ToolCallSummary>& old,
                      const std::vector<ToolRow>& calls) {
    if (row.kind != Kind::ReadGroup)
        return call_changed(old, calls, row.call);
    for (std::size_t c = row.call; c < row.line; ++c) {
        if (call_changed(old, calls, c))
            return true;
    }
    return false;
}

}  // namespace

// Returns true when the rows were rebuilt. The old rows, summaries and `auto_expand` are needed
// for comparison throughout, so the new ones are stored at the end.
bool update_tool_log_rows(ToolLogState& state, const std::vector<ToolRow>& calls, bool auto_expand,
                          Instant now) {
    // Runs before the early return, so finished appearances are dropped even when no call changed.
    std::erase_if(state.appear_times,
                  [&](const auto& entry) { return now - entry.second >= kRowAppearWindow; });

    bool unchanged = state.auto_expand == auto_expand && calls.size() == state.summaries.size();
    for (std::size_t i = 0; unchanged && i < calls.size(); ++i) {
        unchanged = tool_call_summary(state, calls[i]) == state.summaries[i];
    }
    if (unchanged) {
        scroll_to_end(state);
        return false;
    }

    const std::vector<ToolLogRow> old_rows = state.rows;
    const std::vector<ToolCallSummary> old = state.summaries;

    std::optional<Anchor> anchor;
    // Someone following the end is taken there again below; otherwise the top row is remembered so
    // that the text being read does not move.
    if (!*state.following) {
        gui::ListOffset top = state.list.logical_scroll_top();
        if (top.item < old_rows.size()) {
            const ToolLogRow& r = old_rows[top.item];
            if (r.call < old.size())
                anchor = Anchor{r.kind, old[r.call].id, r.line, top.offset_in_item};
        }
    }

    // A command shown while it ran stays open with its whole output when it finishes.
    for (std::size_t i = 0; i < std::min(calls.size(), old.size()); ++i) {
        const ToolRow& call = calls[i];
        const ToolCallSummary& was = old[i];
        if (call.running() || was.id != call.sequence || !was.live)
            continue;
        // `state.auto_expand` still holds last round's value here, which tells whether the command
        // was visible then. Say a command with 40 output lines showed its last six while running:
        // now that it has finished, it would close by itself, so it is recorded as open and fully
        // expanded. This must come before `build_rows`, which reads both records.
        const bool qualifies = state.auto_expand
                                   ? (was.open == OpenChoice::Open ||
                                      (was.open == OpenChoice::None && call.kind == ToolKind::Run))
                                   : was.open == OpenChoice::Open;
        if (!qualifies)
            continue;
        auto it = state.open_calls.find(call.sequence);
        if (it != state.open_calls.end() && !it->second)
            continue;
        state.open_calls[call.sequence] = true;
        state.fully_expanded.insert(call.sequence);
    }

    std::vector<ToolLogRow> rows = build_rows(state, calls, auto_expand);

    // Splice only the middle that changed.
    std::size_t m = 0;
    // m counts equal rows at the front, k at the back, and k stops short of the front part so the
    // two never overlap. If call 0 opens with two output lines, [call 0, call 1] becomes [call 0,
    // line, line, call 1]: m = 1, k = 1, and the splice replaces the empty range 1 to 1 with two
    // rows.
    while (m < old_rows.size() && m < rows.size() && old_rows[m] == rows[m])
        ++m;
    std::size_t k = 0;
    while (k < old_rows.size() - m && k < rows.size() - m &&
           old_rows[old_rows.size() - 1 - k] == rows[rows.size() - 1 - k])
        ++k;
    if (m < std::max(old_rows.size(), rows.size())) {
        state.list.splice({m, old_rows.size() - k}, rows.size() - m - k);
    }
    // Equal rows can still have new content, since the comparison looks at positions and not at
    // revisions. Those outside the splice are measured again if their call changed; at m the loop
    // jumps over the rows just spliced in.
    for (std::size_t idx = 0; idx < rows.size(); ++idx) {
        if (idx == m)
            idx = rows.size() - k;
        if (idx >= rows.size())
            break;
        if (row_call_changed(rows[idx], old, calls))
            state.list.remeasure_items({idx, idx + 1});
    }

    if (anchor && !calls.empty()) {
        std::optional<std::size_t> c;
        for (std::size_t i = 0; i < calls.size() && !c; ++i) {
            if (calls[i].sequence == anchor->id)
                c = i;
        }
        if (c) {
            std::optional<gui::ListOffset> target;
            // First choice is the same row with its pixel offset. The line number matters just for
            // command and output lines; for a group it is the end index, which may have grown.
            for (std::size_t idx = 0; idx < rows.size() && !target; ++idx) {
                const ToolLogRow& r = rows[idx];
                const bool by_line =
                    anchor->kind == Kind::CommandLine || anchor->kind == Kind::OutputLine;
                if (r.kind == anchor->kind && r.call == *c &&
                    (!by_line || r.line == anchor->line)) {
                    target = gui::ListOffset{idx, anchor->offset};
                }
            }
            // If that row is gone, as when the call was closed or folded into a group, the view
            // goes to the top of the call's own row or of the group that contains it.
            for (std::size_t idx = 0; idx < rows.size() && !target; ++idx) {
                const ToolLogRow& r = rows[idx];
                if ((r.kind == Kind::Call && r.call == *c) ||
                    (r.kind == Kind::ReadGroup && r.call <= *c && *c < r.line)) {
                    target = gui::ListOffset{idx, 0};
                }
            }
            if (target) {
                if (target->item > state.list.item_count())
                    target = gui::ListOffset{state.list.item_count(), 0};
                state.list.scroll_to(*target);
            }
        }
    }

    // Rows of a first fill get no times here; `row_appear_time` derives theirs from the opening
    // time.
    if (m < rows.size() && !old_rows.empty()) {
        Instant t = now;
        if (!state.appear_times.empty()) {
            Instant latest = state.appear_times.begin()->second;
            for (const auto& [row, at] : state.appear_times)
                latest = std::max(latest, at);
            // New rows queue behind those still appearing, so two quick updates do not animate on
            // top of each other.
            t = std::max(now, latest + kNodeRowDelay);
        }
        // The stagger stops where the opening of a block stops it: a burst of calls (thousands in
        // one turn) would otherwise push its rows' appearance minutes ahead, the rows drawn
        // transparent until then.
        const Instant latest_start = now + kNodeRankCap * kNodeRowDelay;
        Instant node_time = now;
        for (std::size_t idx = m; idx < rows.size(); ++idx) {
            if (std::find(old_rows.begin(), old_rows.end(), rows[idx]) != old_rows.end())
                continue;
            // Each new node takes the next step, and the rows under it share its time. With
            // nothing queued, three new nodes start at now, now + 1 delay and now + 2 delays, up
            // to the cap.
            if (rows[idx].is_node()) {
                node_time = std::min(t, latest_start);
                t += kNodeRowDelay;
            }
            state.appear_times[rows[idx]] = node_time;
        }
    }

    // Filled in ascending order, which the binary search in `row_appear_time` relies on.
    state.node_rows.clear();
    for (std::size_t idx = 0; idx < rows.size(); ++idx) {
        if (rows[idx].is_node())
            state.node_rows.push_back(idx);
    }
    state.rows = std::move(rows);
    // Taken after finished commands were recorded as open; otherwise the next update would see a
    // difference and rebuild for nothing.
    state.summaries.clear();
    for (const ToolRow& call : calls)
        state.summaries.push_back(tool_call_summary(state, call));
    state.auto_expand = auto_expand;
    scroll_to_end(state);
    return true;
}

// Gives the moment a row starts to appear, or nothing when it should simply be drawn. A time
// scheduled by an update comes before the one derived from the opening.
std::optional<Instant> row_appear_time(const ToolLogState& state, std::size_t index, Instant now) {
    if (index >= state.rows.size())
        return std::nullopt;
    if (auto it = state.appear_times.find(state.rows[index]); it != state.appear_times.end())
        return it->second;
    if (!state.opened_at)
        return std::nullopt;
    const auto nodes =
        static_cast<long>(std::upper_bound(state.node_rows.begin(), state.node_rows.end(), index) -
                          state.node_rows.begin());
    // The rank counts nodes up to this row. With nodes at rows 0, 3 and 5, row 4 has two at or
    // above it, so its rank is 1 and it appears together with row 3. A row above the first node
    // gets rank 0.
    const long rank = std::clamp<long>(nodes - 1, 0, kNodeRankCap);
    const Instant start = *state.opened_at + kFirstRowDelay + rank * kNodeRowDelay;
    if (now < start + kRowAppearWindow)
        return start;
    return std::nullopt;
}

// Fast at first, then slowing down: x = 0.5 already gives 1 - 0.5^5, about 0.97. Values outside 0
// to 1 are clamped.
float appear_ease(float x) {
    return 1.0f - std::pow(1.0f - std::clamp(x, 0.0f, 1.0f), 5.0f);
}

// Outlines the line as a closed shape one unit wide, going down the left side and back up the
// right. The rail (10, 0) to (10, 20) has offset (-0.5, 0), so its sides run at x = 9.5 and x =
// 10.5. Inner points take their direction from both neighbours, end points from their one segment.
void thin_polyline_path(gui::PathBuilder& path, std::span<const gui::Point<>> points) {
    ZCHECK(points.size() >= 2, "a rail needs two points");
    const std::size_t n = points.size();
    std::vector<gui::Point<>> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) {
        const gui::Point<> a = points[i == 0 ? 0 : i - 1];
        const gui::Point<> b = points[i + 1 < n ? i + 1 : n - 1];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        // The tiny lower bound avoids a division by zero when the two neighbours coincide; the
        // offset is then zero.
        const float len = std::max(std::sqrt(dx * dx + dy * dy), std::ldexp(1.0f, -23));
        const gui::Point<> offset{-dy / len / 2, dx / len / 2};
        left[i] = {points[i].x + offset.x, points[i].y + offset.y};
        right[i] = {points[i].x - offset.x, points[i].y - offset.y};
    }
    gui::Point<> pen = left[0];
    path.move_to(pen);
    auto line = [&](gui::Point<> p) {
        // Leaves out segments of zero length, which repeated points would produce.
        if (p.x == pen.x && p.y == pen.y)
            return;
        path.line_to(p);
        pen = p;
    };
    for (std::size_t i = 1; i < n; ++i)
        line(left[i]);
    for (std::size_t i = n; i-- > 0;)
        line(right[i]);
    path.close();
}

// Empty below 100 ms, so very short calls show no time; 1340 ms gives "1.3s".
std::string elapsed_status(Duration elapsed) {
    using namespace std::chrono;
    const auto whole = duration_cast<seconds>(elapsed);
    const auto nanos = duration_cast<nanoseconds>(elapsed - whole);
    const long long ms = whole.count() * 1000 + nanos.count() / 1'000'000;
    if (ms < 100)
        return {};
    const float secs = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(secs));
    return buf;
}

std::string expand_label(std::size_t output_lines, bool collapsed) {
    if (!collapsed)
        return "Show less";
    // Six is the cut used in `push_call_rows`: 7 lines give "1 more line", 20 give "14 more
    // lines". The check keeps the unsigned subtraction from wrapping.
    const std::size_t hidden = output_lines >= 6 ? output_lines - 6 : 0;
    return "… " + std::to_string(hidden) + " more " + (output_lines == 7 ? "line" : "lines");
}

// Cuts the spans to one line and makes them relative to its start. For a line from 10 to 20, a
// span 5 to 13 becomes 0 to 3 and a span 18 to 25 becomes 8 to 10. The spans must be in order and
// not overlap, since the search skips those ending at or before the line start and the loop stops
// at the first one starting past its end.
std::vector<CommandSpan> spans_for_line(std::span<const CommandSpan> spans, std::size_t line_start,
                                        std::size_t line_end) {
    std::vector<CommandSpan> out;
    auto it = std::upper_bound(spans.begin(), spans.end(), line_start,
                               [](std::size_t pos, const CommandSpan& s) { return pos < s.end; });
    for (; it != spans.end() && it->start < line_end; ++it) {
        const std::size_t start = std::max(it->start, line_start);
        const std::size_t end = std::min(it->end, line_end);
        if (start < end)
            out.push_back({start - line_start, end - line_start, it->color});
    }
    return out;
}

}  // namespace zephrin::chat::tool_log
