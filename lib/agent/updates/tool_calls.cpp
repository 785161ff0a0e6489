/*
 * Turns the JSON of one tool call update into chat events, led by a full tool item.
 * apply_tool_call_update drives the rest: it folds the status into state kept by call id, takes
 * target and name from the first source that has them, and fills the output from text, diffs or
 * raw output, in that order. Diffs take two paths, a count that ignores line order and a rendering
 * that keeps it. Updates of one call must arrive in order with the same state object, since status
 * and streaming depend on earlier ones.
 */
#include "agent/updates/tool_calls.h"

#include <algorithm>
#include <dtl/dtl.hpp>
#include <limits>
#include <unordered_map>

#include "base/json_member.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

// A static value, so tool_input can return a reference to it after its own frame is gone.
const json& null_json() {
    static const json kNull;
    return kNull;
}

// A missing member and a non-string one, such as a null oldText, both read as empty. The view
// points into the JSON, so it is valid only while that value lives unchanged.
std::string_view string_or_empty(const json& v, const char* key) {
    const std::string* s = json_string_member(v, key);
    return s ? std::string_view(*s) : std::string_view();
}

// The type check has to come before get<bool>, which throws on a value that is not a boolean.
bool is_mcp_tool_call(const json& update) {
    const json* meta = json_member(update, "_meta");
    const json* flag = meta ? json_member(*meta, "is_mcp_tool_call") : nullptr;
    return flag && flag->is_boolean() && flag->get<bool>();
}

// What the tool was asked to do: a shell's request wraps the real input, and a tool served over
// MCP carries its input as arguments.
const json& tool_input(const json& update) {
    const json* input = json_member(update, "rawInput");
    if (!input)
        input = &null_json();
    const std::string* name = json_string_member(update, "name");
    // Unwrapping comes first, so for an MCP call the arguments are then looked up inside the
    // request. A request that is not an object leaves the raw input in use.
    if (name && (*name == "terminal" || *name == "shell")) {
        const json* request = json_member(*input, "request");
        if (request && request->is_object())
            input = request;
    }
    if (is_mcp_tool_call(update)) {
        const json* arguments = json_member(*input, "arguments");
        // Missing arguments give null, not the raw input: an MCP call with rawInput
        // {"command":"make"} must not show "make" as its target and ends up with a later source
        // such as the title.
        input = arguments ? arguments : &null_json();
    }
    return *input;
}

const json* first_diff(const json& update) {
    const json* content = json_member(update, "content");
    if (!content || !content->is_array())
        return nullptr;
    for (const json& element : *content) {
        if (string_or_empty(element, "type") == "diff")
            return &element;
    }
    return nullptr;
}

// No kind at all gives nullopt, while an unlisted one such as "think" gives Other, so callers can
// tell the two apart.
std::optional<ToolKind> tool_kind(const json& update) {
    const std::string* kind = json_string_member(update, "kind");
    if (!kind)
        return std::nullopt;
    if (*kind == "execute")
        return is_mcp_tool_call(update) ? ToolKind::Other : ToolKind::Run;
    if (*kind == "search")
        return ToolKind::Search;
    if (*kind == "delete" || *kind == "edit" || *kind == "move")
        return ToolKind::Edit;
    if (*kind == "read")
        return ToolKind::Read;
    return ToolKind::Other;
}

// The sum is formed in 64 bits so that it can be compared before narrowing: 4294967295 plus 1
// stays 4294967295 instead of wrapping to 0.
uint32_t saturating_add(uint32_t a, uint64_t b) {
    uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(sum);
}

// Drops a whole run of line end characters, unlike diff_lines, which drops a single carriage
// return; "a\r\r" becomes "a".
std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

// The text is a view into one of the compared texts, so rows must not outlive them.
struct DiffRow {
    char sign;
    std::string_view text;
};

// The rows of the whole comparison: unchanged lines, and each changed range as its removed lines
// followed by its added lines.
std::vector<DiffRow> diff_rows(const std::vector<std::string_view>& a,
                               const std::vector<std::string_view>& b) {
    // Equal lines at both ends are set aside first, so the diff library sees only the differing
    // middle.
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    // Subtracting head keeps the two ends from overlapping. With a = [x] and b = [x, x], head is 1
    // and tail must stay 0, or the single line of a would be used twice.
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;

    std::vector<DiffRow> rows;
    // The exact upper bound: shared head and tail lines make one row for both sides, other lines
    // at most one row each.
    rows.reserve(a.size() + b.size() - head - tail);
    for (size_t i = 0; i < head; ++i)
        rows.push_back({' ', a[i]});

    std::vector<std::string_view> middle_a(a.begin() + static_cast<std::ptrdiff_t>(head),
                                           a.end() - static_cast<std::ptrdiff_t>(tail));
    std::vector<std::string_view> middle_b(b.begin() + static_cast<std::ptrdiff_t>(head),
                                           b.end() - static_cast<std::ptrdiff_t>(tail));
    // Changes are buffered until the next unchanged line, because the edit script may mix
    // deletions and additions within one range.
    std::vector<std::string_view> removed, added;
    auto flush_change = [&] {
        for (std::string_view line : removed)
            rows.push_back({'-', line});
        for (std::string_view line : added)
            rows.push_back({'+', line});
        removed.clear();
        added.clear();
    };
    // With one side empty the range is a pure insertion or deletion, or nothing, and needs no
    // comparison.
    if (middle_a.empty() || middle_b.empty()) {
        removed = std::move(middle_a);
        added = std::move(middle_b);
    } else {
        dtl::Diff<std::string_view, std::vector<std::string_view>> diff(middle_a, middle_b);
        diff.compose();
        for (const auto& [line, info] : diff.getSes().getSequence()) {
            if (info.type == dtl::SES_DELETE) {
                removed.push_back(line);
            } else if (info.type == dtl::SES_ADD) {
                added.push_back(line);
            } else {
                flush_change();
                rows.push_back({' ', line});
            }
        }
    }
    // Writes a change that reaches the end of the middle, where no unchanged line has flushed it.
    // It must run before the tail rows are added.
    flush_change();
    for (size_t i = a.size() - tail; i < a.size(); ++i)
        rows.push_back({' ', a[i]});
    return rows;
}

void write_row(std::string& out, const DiffRow& row) {
    out += row.sign;
    out += ' ';
    out += strip_line_end(row.text);
    out += '\n';
}

constexpr size_t kContext = 2;

// The rendering of every diff element, each after its path when there are several.
std::string render_diffs(const json& content) {
    std::vector<const json*> diffs;
    for (const json& element : content) {
        if (string_or_empty(element, "type") == "diff")
            diffs.push_back(&element);
    }
    std::string out;
    for (size_t i = 0; i < diffs.size(); ++i) {
        // A rendering that is not empty ends in a line feed, so this one leaves a blank line
        // between two diffs.
        if (i > 0)
            out += '\n';
        if (diffs.size() > 1) {
            if (const std::string* path = json_string_member(*diffs[i], "path")) {
                out += *path;
                out += '\n';
            }
        }
        out += render_line_diff(string_or_empty(*diffs[i], "oldText"),
                                string_or_empty(*diffs[i], "newText"));
    }
    return out;
}

// The text a tool reported when it had nothing else: its error, else the texts of its result.
std::string raw_output_text(const json& update) {
    const json* raw = json_member(update, "rawOutput");
    if (!raw)
        return {};
    if (const json* error = json_member(*raw, "error")) {
        // An error without a string message is passed over and the result is still tried.
        if (const std::string* message = json_string_member(*error, "message"))
            return *message;
    }
    const json* result = json_member(*raw, "result");
    const json* content = result ? json_member(*result, "content") : nullptr;
    std::string out;
    if (content && content->is_array()) {
        // A flag rather than a test for empty output, so an empty first text still gets its
        // separator: "" and "x" give "\nx".
        bool first = true;
        for (const json& element : *content) {
            const std::string* text = json_string_member(element, "text");
            if (!text)
                continue;
            if (!first)
                out += '\n';
            first = false;
            out += *text;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string_view> diff_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Stopping at text.size() is what leaves out an empty last line: "a\n" gives one line, "\n"
    // gives one empty line, and "" gives none.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Position plays no part, so swapping two lines counts as {0, 0} although render_line_diff shows
// the move. For old "a a b" and new "b a", one "a" is left over, giving {0, 1}.
std::array<uint32_t, 2> count_changed_lines(std::string_view old_text, std::string_view new_text) {
    std::unordered_map<std::string_view, uint64_t> left;
    std::vector<std::string_view> old_lines = diff_lines(old_text);
    left.reserve(old_lines.size());
    for (std::string_view line : old_lines)
        ++left[line];
    uint64_t added = 0;
    for (std::string_view line : diff_lines(new_text)) {
        auto it = left.find(line);
        // The count has to be checked too, since a used-up line stays in the map at 0 and a
        // further copy is an addition.
        if (it != left.end() && it->second > 0) {
            --it->second;
        } else {
            ++added;
        }
    }
    uint64_t removed = 0;
    for (const auto& [line, count] : left)
        removed += count;
    return {saturating_add(0, added), saturating_add(0, removed)};
}

std::string render_line_diff(std::string_view old_text, std::string_view new_text) {
    std::vector<DiffRow> rows = diff_rows(diff_lines(old_text), diff_lines(new_text));
    std::vector<size_t> changes;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].sign != ' ')
            changes.push_back(i);
    }
    std::string out;
    if (changes.empty())
        return out;
    size_t k = 0;
    bool first_hunk = true;
    while (k < changes.size()) {
        // One hunk: changes whose unchanged gaps are at most twice the context.
        size_t last = k;
        // Rows 5 and 10 have four unchanged rows between them and join; with five, the contexts
        // would leave a row hidden, so a new hunk starts. Hunks therefore never share a row.
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] - 1 <= 2 * kContext)
            ++last;
        // The comparison guards the unsigned subtraction, which would wrap for a change in row 0
        // or 1.
        size_t begin = changes[k] >= kContext ? changes[k] - kContext : 0;
        size_t end = std::min(rows.size(), changes[last] + 1 + kContext);
        if (!first_hunk)
            out += "\u2026\n";
        first_hunk = false;
        for (size_t i = begin; i < end; ++i)
            write_row(out, rows[i]);
        k = last + 1;
    }
    return out;
}

std::vector<ChatEvent> apply_tool_call_update(UpdateDispatchState& state, const json& update) {
    journal_item::Tool tool;
    if (const std::string* id = json_string_member(update, "toolCallId"))
        tool.id = *id;
    // Creates an entry for an unseen id. Updates without a toolCallId all share the entry of the
    // empty id.
    ToolStatus& status = state.tool_status[tool.id];
    if (const std::string* s = json_string_member(update, "status")) {
        // Flags are only ever set here, so an update without a status repeats the last known one,
        // and a failure stays even if "completed" follows.
        if (*s == "failed") {
            status.done = true;
            status.failed = true;
        } else if (*s == "completed") {
            status.done = true;
        }
    }
    tool.done = status.done;
    tool.failed = status.failed;

    // Done is tested first, so a tool_call that arrives already completed is not stored as open.
    // Later updates do not replace the stored tool_call.
    if (tool.done) {
        state.open_tools.erase(tool.id);
    } else if (string_or_empty(update, "sessionUpdate") == "tool_call") {
        state.open_tools[tool.id] = update;
    }

    const json& input = tool_input(update);
    bool from_source = false;
    // The order is the priority: with both "pattern" and "path" the path wins. A present but empty
    // string also ends the search.
    for (const char* key : {"command", "file_path", "path", "pattern", "url", "query", "code"}) {
        if (const std::string* value = json_string_member(input, key)) {
            tool.target = *value;
            from_source = true;
            break;
        }
    }
    if (!from_source) {
        const json* locations = json_member(update, "locations");
        if (locations && locations->is_array() && !locations->empty()) {
            if (const std::string* path = json_string_member(locations->front(), "path")) {
                tool.target = *path;
                from_source = true;
            }
        }
    }
    if (!from_source) {
        if (const json* diff = first_diff(update)) {
            if (const std::string* path = json_string_member(*diff, "path")) {
                tool.target = *path;
                from_source = true;
            }
        }
    }
    if (!from_source)
        tool.target = string_or_empty(update, "title");
    tool.title_only = !from_source;

    // The name nested in the metadata goes before the plain name, and the title is the last
    // resort.
    const json* meta = json_member(update, "_meta");
    const json* claude = meta ? json_member(*meta, "claudeCode") : nullptr;
    if (const std::string* name = claude ? json_string_member(*claude, "toolName") : nullptr) {
        tool.name = *name;
    } else if (const std::string* plain = json_string_member(update, "name")) {
        tool.name = *plain;
    } else {
        tool.name = string_or_empty(update, "title");
    }
    tool.kind = tool_kind(update);

    bool has_diff = false;
    if (const json* content = json_member(update, "content"); content && content->is_array()) {
        std::array<uint32_t, 2> lines{0, 0};
        for (const json& element : *content) {
            std::string_view type = string_or_empty(element, "type");
            if (type == "content") {
                if (const json* inner = json_member(element, "content")) {
                    if (const std::string* text = json_string_member(*inner, "text"))
                        tool.output += *text;
                }
            } else if (type == "diff") {
                has_diff = true;
                std::array<uint32_t, 2> counted = count_changed_lines(
                    string_or_empty(element, "oldText"), string_or_empty(element, "newText"));
                lines[0] = saturating_add(lines[0], counted[0]);
                lines[1] = saturating_add(lines[1], counted[1]);
            }
        }
        // Set only when a diff was present, so {0, 0} means a diff without changes and an unset
        // value means no diff. Lines are counted even if text supplies the output.
        if (has_diff)
            tool.lines = lines;
        if (tool.output.empty() && has_diff)
            tool.output = render_diffs(*content);
    }
    // Also reached when the diffs render as empty because their texts are identical.
    if (tool.output.empty())
        tool.output = raw_output_text(update);

    std::vector<ChatEvent> out;
    std::optional<std::string> streamed;
    // The table holds running commands by id, and its flag tells whether output was already
    // streamed. emplace leaves an existing entry alone, so a repeated tool_call does not reset the
    // flag.
    if (state.orvik_output) {
        auto& table = *state.orvik_output;
        if (string_or_empty(update, "sessionUpdate") == "tool_call" &&
            string_or_empty(update, "kind") == "execute") {
            table.emplace(tool.id, false);
        }
        auto entry = table.find(tool.id);
        if (entry != table.end()) {
            if (tool.done) {
                // Read before erase, which invalidates the iterator. If nothing was streamed, the
                // final output stays in the item; if something was, it is dropped as already
                // shown, except on failure, where it follows after a blank line.
                bool was_streamed = entry->second;
                table.erase(entry);
                if (was_streamed) {
                    std::string rest = std::move(tool.output);
                    tool.output.clear();
                    if (tool.failed && !rest.empty())
                        streamed = "\n\n" + rest;
                }
            } else if (!tool.output.empty()) {
                entry->second = true;
                streamed = std::move(tool.output);
                // A moved-from string has an unspecified value, so it is cleared to leave the
                // item's output empty for certain.
                tool.output.clear();
            }
        }
    }
    // Copied because tool is moved into the entry below, while the output events still need the
    // id.
    std::string id = tool.id;
    TranscriptEntry entry;
    entry.kind = TranscriptEntry::Kind::Tool;
    entry.id = id;
    entry.text = tool.name;
    entry.tool = std::move(tool);
    out.push_back(chat_event::Entry{std::move(entry)});
    if (streamed)
        out.push_back(chat_event::ToolOutput{id, std::move(*streamed)});
    if (meta) {
        // Independent of the table above, so a delta is passed on for any harness and also for a
        // call that is done.
        const json* delta = json_member(*meta, "terminal_output_delta");
        if (const std::string* data = delta ? json_string_member(*delta, "data") : nullptr) {
            out.push_back(chat_event::ToolOutput{id, *data});
        }
    }
    return out;
}

}  // namespace zephrin::agent
