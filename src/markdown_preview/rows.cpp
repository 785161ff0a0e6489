// The block walk from the parser's tree to rows, and the source-map helpers.
//
// The parser reports positions that are not always where the bytes are (inline nodes on a
// container's continuation lines, strikethrough over a soft break, table cells): every span and
// marker is clipped to its row, and a marker is kept only where its syntax characters really
// stand, so a wrong position can at worst show a marker, never hide text.

#include "markdown_preview/rows.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "base/lowercase.h"
#include "components/text/format/markdown.h"

namespace zephrin::markdown_preview {

namespace text = components::text;
using text::MdKind;
using text::MdNode;

bool operator==(const TableRowData& a, const TableRowData& b) {
    if (a.cells != b.cells || a.pipes != b.pipes || a.content_start != b.content_start ||
        a.header != b.header || a.last != b.last)
        return false;
    if (a.columns == b.columns)
        return true;
    if (!a.columns || !b.columns)
        return false;
    return *a.columns == *b.columns;
}

const RowPrefix* MarkdownRow::item() const {
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
        if (it->kind == PrefixKind::ListItem)
            return &*it;
    return nullptr;
}

void MarkdownRow::shift(long long diff) {
    settle();
    shift_lazily(diff);
    settle();
}

void MarkdownRow::shift_inside(long long diff) {
    auto s = [diff](size_t& v) { v = static_cast<size_t>(static_cast<long long>(v) + diff); };
    auto r = [&](Range& range) {
        s(range.start);
        s(range.end);
    };
    for (RowPrefix& p : prefixes) {
        if (p.kind != PrefixKind::ListItem)
            continue;
        s(p.start);
        s(p.end);
        if (p.marker.kind == ListMarkerKind::Task)
            s(p.marker.offset);
    }
    for (Range& h : hidden)
        r(h);
    for (SyntaxMarker& m : markers) {
        r(m.range);
        r(m.owner);
    }
    for (InlineSpan& span : spans)
        r(span.range);
    for (RowLink& l : links)
        r(l.range);
    for (CodeHighlight& c : highlights)
        r(c.range);
    if (kind.tag == RowKindTag::TableRow) {
        for (Range& c : kind.table.cells)
            r(c);
        for (size_t& p : kind.table.pipes)
            s(p);
        s(kind.table.content_start);
    }
}

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Unicode White_Space of the character starting at `i`, and its byte length.
std::pair<bool, size_t> white_space_at(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {is_space(static_cast<char>(c)), 1};
    UChar32 cp = 0;
    int32_t at = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), cp);
    size_t len = static_cast<size_t>(at) - i;
    return {cp >= 0 && u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE), std::max<size_t>(len, 1)};
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// Trims Unicode White_Space from both ends of [a, b) of `s`.
Range trim_unicode(std::string_view s, size_t a, size_t b) {
    while (a < b) {
        auto [ws, len] = white_space_at(s, a);
        if (!ws)
            break;
        a += len;
    }
    while (b > a) {
        size_t p = b - 1;
        while (p > a && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80)
            --p;
        auto [ws, len] = white_space_at(s, p);
        (void)len;
        if (!ws)
            break;
        b = p;
    }
    return {a, b};
}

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

    void block(const MdNode& node) {
        if (!node.position || node.position->start >= limit_)
            return;
        const size_t start = node.position->start;
        const size_t end = std::min(node.position->end, limit_);
        switch (node.kind) {
            case MdKind::BlockQuote: {
                ContainerSpan span;
                span.prefix.kind = PrefixKind::Quote;
                span.first_line = line_of(start);
                span.end_line = line_of(last_byte(start, end)) + 1;
                spans_.push_back(span);
                stack_.push_back(span);
                for (const MdNode& c : node.children)
                    block(c);
                stack_.pop_back();
                return;
            }
            case MdKind::List:
                list(node);
                return;
            case MdKind::Heading:
                leaf(node, start, end, RowKindTag::Heading);
                return;
            case MdKind::Code:
                leaf(node, start, end, RowKindTag::Code);
                return;
            case MdKind::FrontMatter:
                leaf(node, start, end, RowKindTag::FrontMatter);
                return;
            case MdKind::Html:
                leaf(node, start, end, RowKindTag::Html);
                return;
            case MdKind::ThematicBreak:
                leaf(node, start, end, RowKindTag::Rule);
                return;
            case MdKind::Table:
                table(node, start, end);
                return;
            case MdKind::Paragraph: {
                size_t i = 0;
                while (i < node.children.size() && whitespace_text(node.children[i]))
                    ++i;
                bool image = i < node.children.size() && node.children[i].kind == MdKind::Image;
                for (size_t j = i + 1; image && j < node.children.size(); ++j)
                    image = whitespace_text(node.children[j]);
                leaf(node, start, end, image ? RowKindTag::Image : RowKindTag::Text,
                     image ? node.children[i].url : std::string());
                return;
            }
            default:
                leaf(node, start, end, RowKindTag::Text);
                return;
        }
    }

    BuildResult finish(const std::vector<MdNode>& top) {
        for (size_t l = 0; l < starts_.size(); ++l)
            line_row(l);
        std::stable_sort(
            rows_.begin(), rows_.end(),
            [](const MarkdownRow& a, const MarkdownRow& b) { return a.start < b.start; });
        std::vector<Range> blocks;
        for (const MdNode& n : top) {
            if (!n.position || n.position->start >= limit_)
                continue;
            size_t s = n.position->start;
            size_t e = std::min(n.position->end, limit_);
            size_t last = std::max(e, s + 1) - 1;
            size_t first_line = line_of(s), last_line = line_of(std::min(last, limit_));
            size_t range_end = last_line + 1 < starts_.size() ? starts_[last_line + 1] - 1 : limit_;
            blocks.push_back({base_ + starts_[first_line], base_ + range_end});
        }
        size_t k = 0;
        for (MarkdownRow& row : rows_) {
            while (k < blocks.size() && blocks[k].end < row.start)
                ++k;
            row.block_start = k < blocks.size() ? std::min(blocks[k].start, row.start) : row.start;
        }
        return {std::move(rows_), std::move(definitions)};
    }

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

    size_t line_content_start(size_t line, const std::vector<ContainerSpan>& containers) const {
        size_t p = starts_[line];
        size_t c = 0;
        const size_t e = line_end(line);
        for (const ContainerSpan& cs : containers) {
            if (cs.prefix.kind == PrefixKind::Quote) {
                if (p >= e)
                    continue;
                size_t q = p, spaces = 0;
                while (q < e && spaces < 3 && text_[q] == ' ') {
                    ++q;
                    ++spaces;
                }
                if (q < e && text_[q] == '>') {
                    p = q + 1;
                    c += spaces + 1;
                    if (p < e && (text_[p] == ' ' || text_[p] == '\t')) {
                        ++p;
                        ++c;
                    }
                }
            } else {
                if (cs.first_line == line)
                    return e;
                while (c < cs.prefix.content_column && p < e &&
                       (text_[p] == ' ' || text_[p] == '\t')) {
                    c = text_[p] == ' ' ? c + 1 : (c / 4 + 1) * 4;
                    ++p;
                }
            }
        }
        return p;
    }

    static size_t leading_digits(std::string_view s) {
        size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9')
            ++n;
        return n;
    }

    void list(const MdNode& node) {
        size_t width = 1;
        for (const MdNode& item : node.children) {
            if (!item.position || item.position->start >= limit_)
                continue;
            width = std::max(width, leading_digits(text_.substr(item.position->start,
                                                                limit_ - item.position->start)) +
                                        1);
        }
        if (!node.ordered)
            width = 1;
        for (const MdNode& item : node.children) {
            if (item.kind != MdKind::ListItem || !item.position || item.position->start >= limit_)
                continue;
            const size_t start = item.position->start;
            const size_t end = std::min(item.position->end, limit_);
            const size_t first = line_of(start);
            const size_t digits = leading_digits(text_.substr(start, limit_ - start));
            RowPrefix p;
            p.kind = PrefixKind::ListItem;
            p.marker_width = width;
            p.start = base_ + start;
            p.end = base_ + end;
            p.column = char_count(text_.substr(starts_[first], start - starts_[first]));
            const MdNode* child = nullptr;
            for (const MdNode& c : item.children)
                if (c.position) {
                    child = &c;
                    break;
                }
            if (child) {
                size_t cl = line_of(child->position->start);
                p.content_column =
                    char_count(text_.substr(starts_[cl], child->position->start - starts_[cl]));
            } else {
                p.content_column = p.column + digits + 1 + 1;
            }
            p.depth = static_cast<size_t>(std::count_if(
                stack_.begin(), stack_.end(),
                [](const ContainerSpan& c) { return c.prefix.kind == PrefixKind::ListItem; }));
            if (item.checked) {
                size_t from = start + digits + 1;
                size_t until = line_end(first);
                if (child && line_of(child->position->start) == first)
                    until = child->position->start;
                size_t at =
                    from < until ? text_.substr(0, until).find('[', from) : std::string::npos;
                if (at != std::string::npos) {
                    p.marker.kind = ListMarkerKind::Task;
                    p.marker.checked = *item.checked ? 1 : 0;
                    p.marker.offset = base_ + at + 1;
                }
            }
            if (p.marker.kind != ListMarkerKind::Task && node.ordered) {
                p.marker.kind = ListMarkerKind::Ordered;
                p.marker.text = std::string(text_.substr(start, std::min(digits + 1, end - start)));
            }
            ContainerSpan span{p, first, line_of(last_byte(start, end)) + 1};
            spans_.push_back(span);
            stack_.push_back(span);
            if (!child || line_of(child->position->start) > first)
                line_row(first);
            for (const MdNode& c : item.children)
                block(c);
            stack_.pop_back();
        }
    }

    // The row of one leaf block; its rows' lines are claimed first.
    void leaf(const MdNode& node, size_t start, size_t end, RowKindTag tag, std::string url = {}) {
        auto lines = claim_lines(start, end);
        if (!lines)
            return;
        MarkdownRow row;
        row.prefixes = row_prefixes(stack_, lines->first);
        std::vector<Range> content;
        for (size_t l = lines->first; l <= lines->second; ++l) {
            size_t cs = l == lines->first ? start : line_content_start(l, stack_);
            size_t ls = starts_[l], le = line_end(l);
            cs = std::min(std::max(cs, ls), le);
            if (cs > ls)
                row.hidden.push_back({base_ + ls, base_ + cs});
            content.push_back({cs, le});
        }
        row.start = base_ + starts_[lines->first];
        row.end = base_ + line_end(lines->second);
        row.block_start = row.start;
        row.kind.tag = tag;
        row.kind.url = std::move(url);
        const Range own{row.start, row.end};
        switch (tag) {
            case RowKindTag::Text:
                if (node.kind == MdKind::FootnoteDefinition || node.kind == MdKind::Definition)
                    row.spans.push_back({own, SpanStyle::Raw});
                else
                    inline_walk(node, row);
                break;
            case RowKindTag::Heading:
                heading(node, start, end, lines->first != lines->second, content, row);
                break;
            case RowKindTag::Code:
                code(node, start, end, content, row);
                break;
            case RowKindTag::FrontMatter:
            case RowKindTag::Html:
                row.spans.push_back({own, SpanStyle::Raw});
                break;
            case RowKindTag::Rule:
            case RowKindTag::Image:
                add_marker(row, {base_ + start, base_ + end}, own);
                inline_walk(node, row);
                break;
            default:
                break;
        }
        if (tag == RowKindTag::Heading)
            row.kind.depth = node.depth;
        rows_.push_back(std::move(row));
    }

    void line_row(size_t line) {
        if (claimed_[line])
            return;
        claimed_[line] = 1;
        MarkdownRow row;
        std::vector<ContainerSpan> containers;
        for (const ContainerSpan& c : spans_)
            if (c.first_line <= line && line < c.end_line)
                containers.push_back(c);
        row.prefixes = row_prefixes(containers, line);
        size_t cs = line_content_start(line, containers);
        if (cs > starts_[line])
            row.hidden.push_back({base_ + starts_[line], base_ + cs});
        row.kind.tag = RowKindTag::Line;
        row.start = base_ + starts_[line];
        row.end = base_ + line_end(line);
        row.block_start = row.start;
        rows_.push_back(std::move(row));
    }

    void add_marker(MarkdownRow& row, Range range, Range owner) {
        range.start = std::max(range.start, row.start);
        range.end = std::min(range.end, row.end);
        if (range.empty())
            return;
        row.spans.push_back({range, SpanStyle::Marker});
        row.markers.push_back({range, owner});
    }

    void add_span(MarkdownRow& row, Range range, SpanStyle style) {
        range.start = std::max(range.start, row.start);
        range.end = std::min(range.end, row.end);
        if (!range.empty())
            row.spans.push_back({range, style});
    }

    // Opening and closing delimiter markers of a construct over [s, e) whose children span the
    // inside.
    // The syntax is checked against the bytes: a misplaced child position can then only show
    // markup, never hide text.
    void delimiters(const MdNode& node, Range r, MarkdownRow& row, std::string_view open_chars,
                    std::string_view close_chars) {
        const MdNode* first = nullptr;
        const MdNode* last = nullptr;
        for (const MdNode& c : node.children)
            if (c.position) {
                if (!first)
                    first = &c;
                last = &c;
            }
        if (!first)
            return;
        size_t a = base_ + std::min(first->position->start, limit_);
        size_t b = base_ + std::min(std::max(first->position->start, last->position->end), limit_);
        auto only = [&](size_t from, size_t to, std::string_view allowed) {
            for (size_t i = from; i < to; ++i)
                if (allowed.find(text_[i - base_]) == std::string_view::npos)
                    return false;
            return true;
        };
        if (r.start < a && a <= r.end && only(r.start, a, open_chars))
            add_marker(row, {r.start, a}, r);
        if (b < r.end && b >= r.start &&
            (close_chars.empty() || only(b, r.end, close_chars) ||
             (close_chars == "]" && text_[b - base_] == ']')))
            add_marker(row, {b, r.end}, r);
    }

    void inline_walk(const MdNode& node, MarkdownRow& row) {
        for (const MdNode& c : node.children) {
            if (!c.position || c.position->start >= limit_)
                continue;
            Range r{base_ + c.position->start, base_ + std::min(c.position->end, limit_)};
            if (r.start < row.start || r.end > row.end)
                r = {std::max(r.start, row.start), std::min(std::max(r.end, row.start), row.end)};
            switch (c.kind) {
                case MdKind::Strong:
                case MdKind::Emphasis:
                case MdKind::Delete: {
                    SpanStyle st = c.kind == MdKind::Strong     ? SpanStyle::Strong
                                   : c.kind == MdKind::Emphasis ? SpanStyle::Emphasis
                                                                : SpanStyle::Strikethrough;
                    add_span(row, r, st);
                    delimiters(c, r, row, c.kind == MdKind::Delete ? "~" : "*_",
                               c.kind == MdKind::Delete ? "~" : "*_");
                    inline_walk(c, row);
                    break;
                }
                case MdKind::Link:
                case MdKind::LinkReference:
                    add_span(row, r, SpanStyle::Link);
                    delimiters(c, r, row, "[<", "]");
                    if (c.kind == MdKind::Link)
                        row.links.push_back({r, c.url});
                    else if (auto it = definitions_map.find(c.identifier);
                             it != definitions_map.end())
                        row.links.push_back({r, it->second});
                    inline_walk(c, row);
                    break;
                case MdKind::InlineCode: {
                    add_span(row, r, SpanStyle::Code);
                    size_t n = 0;
                    while (r.start + n < r.end && text_[r.start + n - base_] == '`')
                        ++n;
                    if (n > 0 && r.length() >= 2 * n) {
                        add_marker(row, {r.start, r.start + n}, r);
                        add_marker(row, {r.end - n, r.end}, r);
                    }
                    break;
                }
                case MdKind::Image:
                case MdKind::ImageReference: {
                    add_span(row, r, SpanStyle::Link);
                    if (c.kind == MdKind::Image)
                        row.links.push_back({r, c.url});
                    if (r.length() >= 2 && text_[r.start - base_] == '!') {
                        size_t close = std::string::npos;
                        for (size_t i = r.start + 2; i < r.end; ++i)
                            if (text_[i - base_] == ']') {
                                close = i;
                                break;
                            }
                        if (close != std::string::npos) {
                            add_marker(row, {r.start, r.start + 2}, r);
                            if (close < r.end)
                                add_marker(row, {close, r.end}, r);
                        }
                    }
                    break;
                }
                case MdKind::FootnoteReference:
                case MdKind::Html:
                    add_span(row, r, SpanStyle::Raw);
                    break;
                default:
                    inline_walk(c, row);
                    break;
            }
        }
    }

    void heading(const MdNode& node, size_t start, size_t end, bool setext,
                 const std::vector<Range>& content, MarkdownRow& row) {
        const Range own{row.start, row.end};
        const MdNode* first = nullptr;
        const MdNode* last = nullptr;
        for (const MdNode& c : node.children)
            if (c.position) {
                if (!first)
                    first = &c;
                last = &c;
            }
        if (first) {
            if (start < first->position->start)
                add_marker(row, {base_ + start, base_ + std::min(first->position->start, end)},
                           own);
            size_t close_start, close_end;
            if (!setext) {
                close_start = std::min(std::max(first->position->start, last->position->end), end);
                close_end = end;
            } else {
                const Range& l = content.back();
                close_start = l.start;
                while (close_start < l.end && is_space(text_[close_start]))
                    ++close_start;
                close_end = l.end;
            }
            if (close_start < close_end)
                add_marker(row, {base_ + close_start, base_ + close_end}, own);
        }
        inline_walk(node, row);
    }

    void code(const MdNode& node, size_t start, size_t end, const std::vector<Range>& content,
              MarkdownRow& row) {
        (void)node;
        const Range own{base_ + start, base_ + end};
        char c = text_[start];
        size_t n = 0;
        while (start + n < end && text_[start + n] == c)
            ++n;
        if ((c != '`' && c != '~') || n < 3)
            return;
        row.markers.push_back({{base_ + start, base_ + start + n}, own});
        row.spans.push_back(
            {{base_ + content[0].start, base_ + content[0].end}, SpanStyle::Marker});
        // The info word.
        size_t i = start + n;
        const size_t first_end = content[0].end;
        auto separator = [&](size_t at) -> std::pair<bool, size_t> {
            auto [ws, len] = white_space_at(text_, at);
            return {ws || text_[at] == ',' || text_[at] == '{', len};
        };
        while (i < first_end) {
            auto [sep, len] = separator(i);
            if (!sep)
                break;
            i += len;
        }
        size_t w = i;
        while (w < first_end) {
            auto [sep, len] = separator(w);
            if (sep)
                break;
            w += len;
        }
        std::string word(text_.substr(i, w - i));
        size_t content_end = content.size();
        if (content.size() > 1) {
            Range t = trim_unicode(text_, content.back().start, content.back().end);
            std::string_view last = text_.substr(t.start, t.length());
            if (last.size() >= n &&
                std::all_of(last.begin(), last.end(), [c](char ch) { return ch == c; })) {
                size_t fs = content.back().start;
                while (fs < content.back().end && is_space(text_[fs]))
                    ++fs;
                if (fs < content.back().end) {
                    row.spans.push_back(
                        {{base_ + fs, base_ + content.back().end}, SpanStyle::Marker});
                    row.markers.push_back({{base_ + fs, base_ + content.back().end}, own});
                }
                content_end = content.size() - 1;
            }
        }
        word = ascii_lowercase(word);
        row.kind.language = word;
        if (word.empty() || !highlighter_ || content_end <= 1)
            return;
        std::string code_text;
        std::vector<std::pair<size_t, size_t>> line_map;  // code offset, text offset
        for (size_t l = 1; l < content_end; ++l) {
            if (l > 1)
                code_text += '\n';
            line_map.push_back({code_text.size(), content[l].start});
            code_text += text_.substr(content[l].start, content[l].length());
        }
        std::vector<CodeHighlight> runs = highlighter_->highlight(word, code_text);
        for (const CodeHighlight& run : runs) {
            size_t s = run.range.start, e = run.range.end;
            auto it = std::upper_bound(line_map.begin(), line_map.end(), s,
                                       [](size_t v, const auto& p) { return v < p.first; });
            size_t li = it == line_map.begin() ? 0 : static_cast<size_t>(it - line_map.begin()) - 1;
            for (; li < line_map.size() && line_map[li].first < e; ++li) {
                size_t ls = line_map[li].first;
                size_t ll = content[li + 1].length();
                size_t a = std::max(s, ls), b = std::min(e, ls + ll);
                if (a < b)
                    row.highlights.push_back({{base_ + line_map[li].second + (a - ls),
                                               base_ + line_map[li].second + (b - ls)},
                                              run.rgba});
            }
        }
    }

    struct TableLine {
        std::vector<Range> cells;
        size_t content_start{0};
        std::vector<size_t> pipes;
    };

    TableLine split_table_line(size_t line, size_t first_start, size_t columns) const {
        TableLine out;
        out.content_start = first_start;
        size_t ce = line_end(line);
        std::vector<size_t> pipes;
        for (size_t i = out.content_start; i < ce; ++i) {
            if (text_[i] == '\\') {
                ++i;
                continue;
            }
            if (text_[i] == '|')
                pipes.push_back(i);
        }
        size_t first_nonws = out.content_start;
        while (first_nonws < ce && is_space(text_[first_nonws]))
            ++first_nonws;
        size_t last_nonws = ce;
        while (last_nonws > out.content_start && is_space(text_[last_nonws - 1]))
            --last_nonws;
        size_t cell_start = out.content_start, cell_end = ce;
        if (!pipes.empty() && pipes.front() == first_nonws) {
            cell_start = pipes.front() + 1;
            pipes.erase(pipes.begin());
        }
        if (!pipes.empty() && last_nonws > 0 && pipes.back() == last_nonws - 1 &&
            pipes.back() >= cell_start) {
            cell_end = pipes.back();
            pipes.pop_back();
        }
        if (pipes.size() >= columns) {
            cell_end = pipes[columns - 1];
            pipes.resize(columns - 1);
        }
        size_t from = cell_start;
        for (size_t k = 0; k <= pipes.size(); ++k) {
            size_t to = k < pipes.size() ? pipes[k] : cell_end;
            Range t = trim_unicode(text_, from, std::max(from, to));
            if (!t.empty())
                out.cells.push_back(t);
            else
                out.cells.push_back({to > from ? from + 1 : from, to > from ? from + 1 : from});
            from = to + 1;
        }
        out.pipes = std::move(pipes);
        return out;
    }

    void table(const MdNode& node, size_t start, size_t end) {
        auto lines = claim_lines(start, end);
        if (!lines)
            return;
        const size_t columns = std::max<size_t>(1, node.align.size());
        std::vector<TableLine> split;
        for (size_t l = lines->first; l <= lines->second; ++l)
            split.push_back(split_table_line(
                l, l == lines->first ? start : line_content_start(l, stack_), columns));
        auto cols = std::make_shared<std::vector<TableColumn>>(columns);
        std::vector<size_t> widths(columns, 0);
        for (size_t k = 0; k < split.size(); ++k) {
            if (k == 1)
                continue;
            for (size_t i = 0; i < std::min(split[k].cells.size(), columns); ++i) {
                Range c = split[k].cells[i];
                std::string_view cell = text_.substr(c.start, c.length());
                widths[i] = std::max(widths[i], std::min<size_t>(120, char_count(cell)));
                size_t p = 0;
                while (p < cell.size()) {
                    while (p < cell.size() && white_space_at(cell, p).first)
                        p += white_space_at(cell, p).second;
                    size_t q = p;
                    while (q < cell.size() && !white_space_at(cell, q).first)
                        q += white_space_at(cell, q).second;
                    if (q > p) {
                        std::string_view word = cell.substr(p, q - p);
                        size_t cut = 0, chars = 0;
                        while (cut < word.size() && chars < 12) {
                            ++cut;
                            while (cut < word.size() &&
                                   (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80)
                                ++cut;
                            ++chars;
                        }
                        (*cols)[i].words.emplace_back(word.substr(0, cut));
                    }
                    p = q;
                }
            }
        }
        for (size_t i = 0; i < columns; ++i) {
            auto& w = (*cols)[i].words;
            std::sort(w.begin(), w.end());
            w.erase(std::unique(w.begin(), w.end()), w.end());
            (*cols)[i].weight = std::sqrt(static_cast<float>(std::max<size_t>(1, widths[i])));
            text::MdAlign a = i < node.align.size() ? node.align[i] : text::MdAlign::None;
            (*cols)[i].alignment = a == text::MdAlign::Right    ? 2
                                   : a == text::MdAlign::Center ? 1
                                                                : 0;
        }
        TableColumns shared = cols;
        std::vector<const MdNode*> table_rows;
        for (const MdNode& c : node.children)
            table_rows.push_back(&c);
        for (size_t k = 0; k < split.size(); ++k) {
            const size_t l = lines->first + k;
            const TableLine& tl = split[k];
            MarkdownRow row;
            row.prefixes = row_prefixes(stack_, l);
            if (tl.content_start > starts_[l])
                row.hidden.push_back({base_ + starts_[l], base_ + tl.content_start});
            row.start = base_ + starts_[l];
            row.end = base_ + line_end(l);
            row.block_start = row.start;
            if (k == 1) {
                row.kind.tag = RowKindTag::TableDelimiter;
                if (tl.content_start < line_end(l))
                    row.spans.push_back({{base_ + tl.content_start, row.end}, SpanStyle::Marker});
            } else {
                row.kind.tag = RowKindTag::TableRow;
                TableRowData& d = row.kind.table;
                d.columns = shared;
                d.content_start = base_ + tl.content_start;
                d.header = k == 0;
                d.last = k + 1 == split.size();
                size_t boundary = tl.content_start;
                for (size_t i = 0; i < tl.cells.size(); ++i) {
                    Range c = tl.cells[i];
                    d.cells.push_back({base_ + c.start, base_ + c.end});
                    size_t stop = i < tl.pipes.size() ? tl.pipes[i] : line_end(l);
                    if (c.start > boundary)
                        row.hidden.push_back({base_ + boundary, base_ + c.start});
                    if (stop > c.end)
                        row.hidden.push_back({base_ + c.end, base_ + stop});
                    boundary = i < tl.pipes.size() ? tl.pipes[i] + 1 : line_end(l);
                }
                for (size_t p : tl.pipes)
                    d.pipes.push_back(base_ + p);
                std::erase_if(row.hidden, [](const Range& r) { return r.empty(); });
                std::sort(row.hidden.begin(), row.hidden.end(),
                          [](const Range& a, const Range& b) { return a.start < b.start; });
                size_t node_index = k == 0 ? 0 : k - 1;
                if (node_index < table_rows.size() &&
                    table_rows[node_index]->kind == MdKind::TableRow) {
                    const MdNode& tr = *table_rows[node_index];
                    // Cells are walked only where their position lies inside this line.
                    for (const MdNode& cell : tr.children)
                        if (cell.position && cell.position->start >= starts_[l] &&
                            cell.position->end <= line_end(l))
                            inline_walk(cell, row);
                }
            }
            rows_.push_back(std::move(row));
        }
    }

    std::string_view text_;
    size_t limit_;
    size_t base_;
    CodeHighlighter* highlighter_;
    std::vector<size_t> starts_;
    std::vector<char> claimed_;
    std::vector<MarkdownRow> rows_;
    std::vector<ContainerSpan> spans_;
    std::vector<ContainerSpan> stack_;
};

}  // namespace

BuildResult markdown_build_rows(std::string_view text, size_t base, std::string_view suffix,
                                CodeHighlighter* highlighter) {
    std::string buffer(text);
    if (!suffix.empty()) {
        buffer += "\n\n";
        buffer += suffix;
    }
    RowBuilder builder(buffer, text.size(), base, highlighter);
    text::MarkdownOptions options;
    options.single_tilde = true;
    options.definitions = true;
    options.exact_positions = true;
    options.front_matter = base == 0;
    auto tree = text::parse_markdown(buffer, options);
    if (!tree)
        return builder.finish({});
    builder.collect_definitions(*tree);
    for (const MdNode& n : tree->children)
        builder.block(n);
    return builder.finish(tree->children);
}

size_t row_at(const std::vector<MarkdownRow>& rows, size_t offset) {
    auto it = std::upper_bound(rows.begin(), rows.end(), offset,
                               [](size_t o, const MarkdownRow& r) { return o < r.start; });
    return it == rows.begin() ? 0 : static_cast<size_t>(it - rows.begin()) - 1;
}

VisibleText row_visible_text(const MarkdownRow& row, std::string_view source,
                             std::optional<size_t> caret) {
    std::vector<Range> hidden = row.hidden;
    const RowPrefix* item = nullptr;
    for (auto it = row.prefixes.rbegin(); it != row.prefixes.rend(); ++it)
        if (it->kind == PrefixKind::ListItem) {
            item = &*it;
            break;
        }
    if (caret && item && item->first_line) {
        auto holder = std::find_if(hidden.begin(), hidden.end(), [&](const Range& h) {
            return h.start <= item->start && item->start < h.end;
        });
        if (holder != hidden.end() && *caret >= item->start && *caret < holder->end)
            for (Range& h : hidden)
                if (h.start <= item->start && item->start < h.end)
                    h.end = item->start;
    }
    std::vector<Range> cut;
    for (const Range& h : hidden)
        if (!h.empty())
            cut.push_back({h.start - row.start, h.end - row.start});
    for (const SyntaxMarker& m : row.markers) {
        if (caret && m.owner.start <= *caret && *caret <= m.owner.end)
            continue;
        if (!m.range.empty())
            cut.push_back({m.range.start - row.start, m.range.end - row.start});
    }
    std::stable_sort(cut.begin(), cut.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    VisibleText out;
    for (const Range& r : cut) {
        if (!out.removed.empty() && r.start <= out.removed.back().end)
            out.removed.back().end = std::max(out.removed.back().end, r.end);
        else
            out.removed.push_back(r);
    }
    size_t pos = 0;
    for (const Range& r : out.removed) {
        size_t a = std::min(r.start, source.size()), b = std::min(r.end, source.size());
        if (a > pos)
            out.text.append(source.substr(pos, a - pos));
        pos = std::max(pos, b);
    }
    if (pos < source.size())
        out.text.append(source.substr(pos));
    return out;
}

size_t visible_to_offset(const MarkdownRow& row, const VisibleText& visible, size_t index,
                         Affinity side) {
    const bool after = side == Affinity::Downstream;
    size_t offset = index;
    for (const Range& r : visible.removed) {
        // Visible bytes before this removed range.
        size_t before = r.start - (offset - index);
        if (before < index || (after && before == index))
            offset += r.length();
        else
            break;
    }
    return row.start + offset;
}

size_t offset_to_visible(const MarkdownRow& row, const VisibleText& visible, size_t offset) {
    size_t rel = offset > row.start ? offset - row.start : 0;
    size_t removed = 0;
    for (const Range& r : visible.removed) {
        if (r.start >= rel)
            break;
        removed += std::min(rel, r.end) - r.start;
    }
    return std::min(rel - removed, visible.text.size());
}

namespace {

// The UTF-16 text and the byte offset of each of its code units.
struct Utf16 {
    std::u16string units;
    std::vector<size_t> byte_of;  // one per unit, plus the end
};

Utf16 to_utf16(std::string_view s) {
    Utf16 out;
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(s.size());
    while (i < n) {
        int32_t start = i;
        UChar32 cp;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, cp);
        if (cp < 0)
            cp = 0xFFFD;
        if (cp > 0xFFFF) {
            out.units.push_back(static_cast<char16_t>(U16_LEAD(cp)));
            out.byte_of.push_back(static_cast<size_t>(start));
            out.units.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
            out.byte_of.push_back(static_cast<size_t>(start));
        } else {
            out.units.push_back(static_cast<char16_t>(cp));
            out.byte_of.push_back(static_cast<size_t>(start));
        }
    }
    out.byte_of.push_back(s.size());
    return out;
}

// Grapheme boundaries are asked within a line or a row: a window of the text around the offset
// keeps the cost bounded on long lines.
std::pair<size_t, size_t> window_of(std::string_view text, size_t offset) {
    size_t a = offset > 256 ? offset - 256 : 0;
    size_t b = std::min(text.size(), offset + 256);
    while (a > 0 && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80)
        --a;
    while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80)
        ++b;
    return {a, b};
}

}  // namespace

size_t next_grapheme_boundary(std::string_view text, size_t offset) {
    if (offset >= text.size())
        return text.size();
    auto [a, b] = window_of(text, offset);
    Utf16 u = to_utf16(text.substr(a, b - a));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        size_t n = offset + 1;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            ++n;
        return n;
    }
    icu::UnicodeString us(false, reinterpret_cast<const UChar*>(u.units.data()),
                          static_cast<int32_t>(u.units.size()));
    it->setText(us);
    size_t unit = static_cast<size_t>(
        std::lower_bound(u.byte_of.begin(), u.byte_of.end(), offset - a) - u.byte_of.begin());
    int32_t next = it->following(static_cast<int32_t>(unit));
    if (next == icu::BreakIterator::DONE)
        return b == text.size() ? text.size() : b;
    return a + u.byte_of[static_cast<size_t>(next)];
}

size_t prev_grapheme_boundary(std::string_view text, size_t offset) {
    if (offset == 0)
        return 0;
    offset = std::min(offset, text.size());
    auto [a, b] = window_of(text, offset);
    Utf16 u = to_utf16(text.substr(a, b - a));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        size_t p = offset - 1;
        while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
            --p;
        return p;
    }
    icu::UnicodeString us(false, reinterpret_cast<const UChar*>(u.units.data()),
                          static_cast<int32_t>(u.units.size()));
    it->setText(us);
    size_t unit = static_cast<size_t>(
        std::lower_bound(u.byte_of.begin(), u.byte_of.end(), offset - a) - u.byte_of.begin());
    int32_t prev = it->preceding(static_cast<int32_t>(unit));
    if (prev == icu::BreakIterator::DONE)
        return a;
    return a + u.byte_of[static_cast<size_t>(prev)];
}

std::vector<Range> word_segments(std::string_view text, Segments which) {
    std::vector<Range> words;
    if (text.empty())
        return words;
    Utf16 u = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return words;
    icu::UnicodeString us(false, reinterpret_cast<const UChar*>(u.units.data()),
                          static_cast<int32_t>(u.units.size()));
    it->setText(us);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        bool word = which == Segments::All;
        for (int32_t i = start; i < end && !word;) {
            UChar32 c;
            U16_NEXT(us.getBuffer(), i, end, c);
            const int8_t type = u_charType(c);
            word = u_isUAlphabetic(c) || type == U_DECIMAL_DIGIT_NUMBER ||
                   type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        }
        if (word)
            words.push_back(
                {u.byte_of[static_cast<size_t>(start)], u.byte_of[static_cast<size_t>(end)]});
    }
    return words;
}

std::optional<size_t> last_cell_end(const std::vector<MarkdownRow>& rows, size_t index) {
    const MarkdownRow& r = rows[index];
    if (r.kind.tag != RowKindTag::TableRow || r.kind.table.cells.empty())
        return std::nullopt;
    return r.kind.table.cells.back().end;
}

}  // namespace zephrin::markdown_preview
