#pragma once

// RowBuilder: the walk from the parser's tree to the preview's rows, used by
// `markdown_build_rows` (rows.cpp). Its parts each have a file: blocks, lists and lines
// (row_builder.cpp), inline markup and code (row_inlines.cpp), tables (row_tables.cpp).
//
// The parser reports positions that are not always where the bytes are (inline nodes on a
// container's continuation lines, strikethrough over a soft break, table cells): every span and
// marker is clipped to its row, and a marker is kept only where its syntax characters really
// stand, so a wrong position can at worst show a marker, never hide text.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/text/format/markdown.h"
#include "markdown_preview/rows.h"

namespace zephrin::markdown_preview::row_build {

namespace text = components::text;
using text::MdKind;
using text::MdNode;

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Unicode White_Space of the character starting at `i`, and its byte length.
std::pair<bool, size_t> white_space_at(std::string_view s, size_t i);
size_t char_count(std::string_view s);
// Trims Unicode White_Space from both ends of [a, b) of `s`.
Range trim_unicode(std::string_view s, size_t a, size_t b);

class RowBuilder {
public:
    RowBuilder(std::string_view buffer, size_t limit, size_t base, CodeHighlighter* highlighter)
        : text_(buffer), limit_(limit), base_(base), highlighter_(highlighter) {
        starts_.push_back(0);
        for (size_t i = 0; i < limit; ++i)
            if (buffer[i] == '\n')
                starts_.push_back(i + 1);
        claimed_.assign(starts_.size(), 0);
    }

    std::map<std::string, std::string> definitions_map;
    std::string definitions;

    void collect_definitions(const MdNode& node) {
        if (node.kind == MdKind::Definition) {
            definitions_map[node.identifier] = node.url;
            if (node.position && node.position->end <= limit_) {
                if (!definitions.empty())
                    definitions += '\n';
                definitions += text_.substr(node.position->start, node.position->length());
            }
        }
        for (const MdNode& c : node.children)
            collect_definitions(c);
    }

    void block(const MdNode& node);

    BuildResult finish(const std::vector<MdNode>& top);

private:
    static bool whitespace_text(const MdNode& n) {
        return n.kind == MdKind::Text &&
               std::all_of(n.value.begin(), n.value.end(), [](char c) { return is_space(c); });
    }

    size_t line_of(size_t offset) const {
        auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
        return static_cast<size_t>(it - starts_.begin()) - 1;
    }
    size_t line_end(size_t line) const {
        return line + 1 < starts_.size() ? starts_[line + 1] - 1 : limit_;
    }
    static size_t last_byte(size_t start, size_t end) { return std::max(end, start + 1) - 1; }

    // The lines of [start, end), an end just after a line feed counting on the line before;
    // none when one of them is claimed.
    std::optional<std::pair<size_t, size_t>> claim_lines(size_t start, size_t end) {
        size_t first = line_of(start);
        size_t last = line_of(end);
        if (end > start && end > 0 && text_[end - 1] == '\n')
            last = line_of(end - 1);
        last = std::max(last, first);
        for (size_t l = first; l <= last; ++l)
            if (claimed_[l])
                return std::nullopt;
        for (size_t l = first; l <= last; ++l)
            claimed_[l] = 1;
        return std::pair{first, last};
    }

    std::vector<RowPrefix> row_prefixes(const std::vector<ContainerSpan>& containers,
                                        size_t line) const {
        std::vector<RowPrefix> out;
        for (const ContainerSpan& c : containers) {
            RowPrefix p = c.prefix;
            p.first_line = p.kind == PrefixKind::ListItem && c.first_line == line;
            out.push_back(p);
        }
        return out;
    }

    size_t line_content_start(size_t line, const std::vector<ContainerSpan>& containers) const;

    static size_t leading_digits(std::string_view s) {
        size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9')
            ++n;
        return n;
    }

    void list(const MdNode& node);

    // The row of one leaf block; its rows' lines are claimed first.
    void leaf(const MdNode& node, size_t start, size_t end, RowKindTag tag, std::string url = {});

    // The spans around `line` for a line row: every span holding it, outermost first.
    // Spans are pushed in document order and lines are asked for in order, so the spans still
    // open are kept aside and each line costs only the spans around it; a span pushed out of
    // order or a line asked for out of turn goes over them all.
    struct OpenSpans {
        size_t next{0};  // spans_ not yet looked at
        size_t line{0};  // the last line asked for
        std::vector<size_t> open;
    };
    std::vector<ContainerSpan> containers_at(OpenSpans& from, size_t line) const;

    void line_row(size_t line, OpenSpans& from);
    void push_span(const ContainerSpan& span) {
        if (!spans_.empty() && span.first_line < spans_.back().first_line)
            spans_in_order_ = false;
        spans_.push_back(span);
    }

    void add_marker(MarkdownRow& row, Range range, Range owner) {
        range.start = std::max(range.start, row.start);
        range.end = std::min(range.end, row.end);
        if (range.empty())
            return;
        row.markers.push_back({range, owner});
    }

    void add_span(MarkdownRow& row, Range range, SpanStyle style) {
        range.start = std::max(range.start, row.start);
        range.end = std::min(range.end, row.end);
        if (!range.empty())
            put_span(row, range, style);
    }

    // A span as it is, after the markers set down so far.
    static void put_span(MarkdownRow& row, Range range, SpanStyle style) {
        row.spans.push_back({range, style, static_cast<uint32_t>(row.markers.size())});
    }

    // Opening and closing delimiter markers of a construct over [s, e) whose children span the
    // inside.
    // The syntax is checked against the bytes: a misplaced child position can then only show
    // markup, never hide text.
    void delimiters(const MdNode& node, Range r, MarkdownRow& row, std::string_view open_chars,
                    std::string_view close_chars);

    void inline_walk(const MdNode& node, MarkdownRow& row);

    void heading(const MdNode& node, size_t start, size_t end, bool setext,
                 const std::vector<Range>& content, MarkdownRow& row);

    void code(const MdNode& node, size_t start, size_t end, const std::vector<Range>& content,
              MarkdownRow& row);

    struct TableLine {
        std::vector<Range> cells;
        size_t content_start{0};
        std::vector<size_t> pipes;
    };

    TableLine split_table_line(size_t line, size_t first_start, size_t columns) const;

    void table(const MdNode& node, size_t start, size_t end);

    std::string_view text_;
    size_t limit_;
    size_t base_;
    CodeHighlighter* highlighter_;
    std::vector<size_t> starts_;
    std::vector<char> claimed_;
    // Adds a finished row.
    void keep(MarkdownRow row);
    std::vector<MarkdownRow> rows_;
    std::vector<ContainerSpan> spans_;
    bool spans_in_order_{true};
    // The walk's own lookups (the bare marker line of an item), apart from those of `finish`.
    OpenSpans walk_open_;
    std::vector<ContainerSpan> stack_;
};

}  // namespace zephrin::markdown_preview::row_build
