#pragma once

// The body rows of a tool log block and how they follow the calls: which rows a call shows (its
// row, its command lines, the head or tail of its output, the expand row), how consecutive reads
// fold into a read group, and how a rebuild splices only the changed middle of the body list so
// streaming output into the last call does not lay the whole list out again. Also the appear
// times of the rows and the outline of the thin rail that links them. Pure except for the list
// state it splices; the block's view draws from what is built here.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chat/model/conversation.h"
#include "chat/tool_log/tool_log_state.h"
#include "chat/tool_log/tool_phrase.h"
#include "gui/element/list.h"
#include "gui/executor/task.h"
#include "gui/scene/path.h"

namespace zephrin::components::theme {
struct SyntaxTheme;
}

namespace zephrin::chat::tool_log {

enum class ToolLogRowKind : std::uint8_t {
    ReadGroup = 0,
    Call = 1,
    CommandLine = 2,
    OutputLine = 3,
    Expand = 4
};

// One body row. ReadGroup: call = first member, line = one past the last member. Call: flag1 =
// nested in an expanded read group. CommandLine, OutputLine: flag1 = nested, line = the line of the
// display text or output. Expand: flag1 = collapsed, flag2 = nested.
struct ToolLogRow {
    ToolLogRowKind kind = ToolLogRowKind::Call;
    bool flag1 = false;
    bool flag2 = false;
    std::uint64_t call = 0;
    std::uint64_t line = 0;

    static ToolLogRow read_group(std::size_t first, std::size_t end) {
        return {ToolLogRowKind::ReadGroup, false, false, first, end};
    }
    static ToolLogRow call_row(std::size_t call, bool nested) {
        return {ToolLogRowKind::Call, nested, false, call, 0};
    }
    static ToolLogRow command_line(std::size_t call, bool nested, std::size_t line) {
        return {ToolLogRowKind::CommandLine, nested, false, call, line};
    }
    static ToolLogRow output_line(std::size_t call, bool nested, std::size_t line) {
        return {ToolLogRowKind::OutputLine, nested, false, call, line};
    }
    static ToolLogRow expand(std::size_t call, bool collapsed, bool nested) {
        return {ToolLogRowKind::Expand, collapsed, nested, call, 0};
    }

    bool is_node() const {
        return kind == ToolLogRowKind::ReadGroup || (kind == ToolLogRowKind::Call && !flag1);
    }
    bool is_content() const {
        return kind == ToolLogRowKind::CommandLine || kind == ToolLogRowKind::OutputLine ||
               kind == ToolLogRowKind::Expand;
    }
    bool nested() const { return kind == ToolLogRowKind::Expand ? flag2 : flag1; }

    // Equal when the fields the kind uses are equal.
    friend bool operator==(const ToolLogRow& a, const ToolLogRow& b);
};

struct ToolLogRowHash {
    std::size_t operator()(const ToolLogRow& row) const;
};

enum class OpenChoice : std::uint8_t { Closed = 0, Open = 1, None = 2 };

// A call as of the last build: any change of its content reaches the rows through `revision`.
struct ToolCallSummary {
    std::uint64_t id = 0;
    std::uint64_t revision = 0;
    OpenChoice open = OpenChoice::None;
    bool live = false;
    bool group_expanded = false;
    bool fully_expanded = false;
    friend bool operator==(const ToolCallSummary&, const ToolCallSummary&) = default;
};

// A run of reads: the first three members with a target not seen before in the run, how many more
// such members there are, and whether any member still runs.
struct ReadGroupSummary {
    std::vector<std::size_t> shown;
    std::size_t more = 0;
    bool running = false;
};

// Everything one tool log block keeps between renders, held by the chat's tool logs by the
// entry's key (its first call's id).
struct ToolLogState : ToolLogPhaseState {
    std::vector<ToolLogRow> rows;
    std::vector<ToolCallSummary> summaries;
    std::vector<std::size_t> node_rows;
    // The working tick; `ticking` until it fires (the finished task is replaced by the next).
    std::optional<gui::Task<void>> tick;
    bool ticking = false;
    std::unordered_map<std::uint64_t, ReadGroupSummary> group_summaries;
    std::unordered_map<std::uint64_t, bool> open_calls;
    std::unordered_set<std::uint64_t> expanded_groups;
    std::unordered_set<std::uint64_t> fully_expanded;
    gui::ListState list{0, gui::ListAlignment::Top, 24};
    std::unordered_map<ToolLogRow, Instant, ToolLogRowHash> appear_times;
    bool auto_expand = false;
};

// A coloured byte range of a highlighted command.
struct CommandSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    gui::Hsla color;
    friend bool operator==(const CommandSpan&, const CommandSpan&) = default;
};

// What the tool log derives from a call once and keeps with it (the conversation drops it when the
// call's kind, name or target change): the display text and the bash highlighting of a command
// with the theme's syntax map it was made for.
struct CallViewCache {
    LineIndexedText display;
    std::optional<std::vector<CommandSpan>> spans;
    std::shared_ptr<const components::theme::SyntaxTheme> style_map;
};
CallViewCache& call_view_cache(const ToolRow& call);

// The number of lines of a text, a final line break not starting another one.
std::size_t text_lines(const LineText& text);
std::size_t text_lines(const LineIndexedText& text);

// The call's display text (its title, or the script a shell wrapper runs), built once and kept
// with the call.
const LineIndexedText& call_display_text(const ToolRow& call);

// Whether a call shows command lines when open.
bool has_command_lines(const ToolRow& call);
// Whether a call's row can be opened: it has output lines or command lines.
bool has_outputs(const ToolRow& call);

ToolCallSummary tool_call_summary(const ToolLogState& state, const ToolRow& call);

// Appends the rows of call `index`: its row and, when it is open, its command lines, the shown
// part of its output and the expand row.
void push_call_rows(const ToolLogState& state, std::vector<ToolLogRow>& rows,
                    const std::vector<ToolRow>& calls, std::size_t index, bool nested,
                    bool auto_expand);

// Brings the rows up to date with the calls and the auto-expand setting. Rebuilds only when a call
// or the setting changed; splices the body list, keeps the reader's place while it does not follow,
// records when added rows appear, and scrolls a following list to its end. True when rebuilt.
bool update_tool_log_rows(ToolLogState& state, const std::vector<ToolRow>& calls, bool auto_expand,
                          Instant now);

// When row `index` starts to appear, or nothing when it is drawn fully shown.
std::optional<Instant> row_appear_time(const ToolLogState& state, std::size_t index, Instant now);

// The progress of an appear: 1 − (1 − min(x, 1))⁵.
float appear_ease(float x);

// Adds to `path` one closed outline, one unit wide, around the polyline through `points` (at
// least two).
void thin_polyline_path(gui::PathBuilder& path, std::span<const gui::Point<>> points);

// ---- texts of a call row ----

// The status at the end of a finished call row: "2.3s" for 100 ms or more, else empty.
std::string elapsed_status(Duration elapsed);
// "… 4 more lines", "… 1 more line", or "Show less".
std::string expand_label(std::size_t output_lines, bool collapsed);

// The spans that overlap [line_start, line_end) of the command (sorted, not overlapping), clipped
// to the line and made relative to its start.
std::vector<CommandSpan> spans_for_line(std::span<const CommandSpan> spans, std::size_t line_start,
                                        std::size_t line_end);

}  // namespace zephrin::chat::tool_log
