/*
 * Turns parsed Markdown nodes into the spans, markers, links and highlights of a preview row.
 * inline_walk goes down the tree and has delimiters find the marks around emphasis and links;
 * heading marks its own signs before it calls inline_walk, while code reads the fences straight
 * from the text. Node positions and content ranges count from the start of text_, and base_ is
 * added as they go into the row, so a row offset needs base_ taken off again before it can index
 * text_.
 */
#include <cmath>

#include "base/lowercase.h"
#include "markdown_preview/row_builder.h"

// Inline markup within a row (emphasis, code spans, links, their markers), headings and code
// blocks with their highlighting.

namespace zephrin::markdown_preview::row_build {

namespace {

// The source from a node's first child with a position to the end of its last one (never
// before that start); none when no child has a position.
std::optional<Range> children_span(const MdNode& node) {
    const MdNode* first = nullptr;
    const MdNode* last = nullptr;
    for (const MdNode& c : node.children)
        if (c.position) {
            if (!first)
                first = &c;
            last = &c;
        }
    // A child without a position is passed over, so the span may start later or end earlier than
    // the child list does.
    if (!first)
        return std::nullopt;
    return Range{first->position->start, std::max(first->position->start, last->position->end)};
}

}  // namespace

// Takes the marks to be whatever lies between the node's own range r and its children's span. For
// "**a**" r is 0..5 and the children cover 2..3, which leaves 0..2 and 3..5. A node with no
// positioned child gets no markers.
void RowBuilder::delimiters(const MdNode& node, Range r, MarkdownRow& row,
                            std::string_view open_chars, std::string_view close_chars) {
    const auto inner = children_span(node);
    if (!inner)
        return;
    size_t a = base_ + std::min(inner->start, limit_);
    size_t b = base_ + std::min(inner->end, limit_);
    // Indexes are row offsets here, hence the base_ taken off. An empty stretch passes, so the
    // callers below also compare the two ends.
    auto only = [&](size_t from, size_t to, std::string_view allowed) {
        for (size_t i = from; i < to; ++i)
            if (allowed.find(text_[i - base_]) == std::string_view::npos)
                return false;
        return true;
    };
    // A gap holding other characters is not marked, and a link whose text starts at r.start, with
    // no bracket before it, has no gap at all.
    if (r.start < a && a <= r.end && only(r.start, a, open_chars))
        add_marker(row, {r.start, a}, r);
    // A link's tail holds more than its bracket: in "[**b**](u)" the children end at 6 and 6..10
    // is "](u)", which fails the character test but is taken whole because it starts with "]".
    if (b < r.end && b >= r.start &&
        (close_chars.empty() || only(b, r.end, close_chars) ||
         (close_chars == "]" && text_[b - base_] == ']')))
        add_marker(row, {b, r.end}, r);
}

void RowBuilder::inline_walk(const MdNode& node, MarkdownRow& row) {
    for (const MdNode& c : node.children) {
        if (!c.position || c.position->start >= limit_)
            continue;
        Range r{base_ + c.position->start, base_ + std::min(c.position->end, limit_)};
        // A node can reach over the row's edges, so its range is cut to the row; one that ends
        // before the row starts becomes empty at row.start.
        if (r.start < row.start || r.end > row.end)
            r = {std::max(r.start, row.start), std::min(std::max(r.end, row.start), row.end)};
        switch (c.kind) {
            case MdKind::Strong:
            case MdKind::Emphasis:
            case MdKind::Delete: {
                SpanStyle st = c.kind == MdKind::Strong     ? SpanStyle::Strong
                               : c.kind == MdKind::Emphasis ? SpanStyle::Emphasis
                                                            : SpanStyle::Strikethrough;
                // The span goes in before its markers, and both before the children, so spans
                // stand in the row from outer to inner. Drawing follows that order.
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
                // A reference carries an identifier in place of a url. One with no entry in
                // definitions_map still gets its link span, but no target.
                if (c.kind == MdKind::Link)
                    row.links.push_back({r, c.url});
                else if (auto it = definitions_map.find(c.identifier); it != definitions_map.end())
                    row.links.push_back({r, it->second});
                inline_walk(c, row);
                break;
            case MdKind::InlineCode: {
                add_span(row, r, SpanStyle::Code);
                size_t n = 0;
                while (r.start + n < r.end && text_[r.start + n - base_] == '`')
                    ++n;
                // The closing run is taken by length, not read from the text; the check keeps the
                // two markers from overlapping. "`b`" at 4..7 has n = 1 and gives 4..5 and 6..7.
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
                // The alternative text is found by scanning, not through child nodes. In "![a](u)"
                // the first "]" after the two opening bytes is at 3, so the markers are 0..2 and
                // 3..7 and "a" stays outside them.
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
                // Other kinds add nothing themselves, but markup nested in them still has to be
                // found.
                inline_walk(c, row);
                break;
        }
    }
}

// start and end are offsets into text_. With setext set, content must hold at least one line,
// since its last one is read as the underline.
void RowBuilder::heading(const MdNode& node, size_t start, size_t end, bool setext,
                         const std::vector<Range>& content, MarkdownRow& row) {
    // The markers belong to the whole row, not just to the heading's text.
    const Range own{row.start, row.end};
    if (const auto inner = children_span(node)) {
        if (start < inner->start)
            add_marker(row, {base_ + start, base_ + std::min(inner->start, end)}, own);
        size_t close_start, close_end;
        if (!setext) {
            // For "# T #" the text ends at 3, so 3..5, the space and the closing sign, becomes one
            // marker.
            close_start = std::min(inner->end, end);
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

// Expects start to lie inside text_ and content to hold the block's lines in order, the opening
// fence first.
void RowBuilder::code(const MdNode& node, size_t start, size_t end,
                      const std::vector<Range>& content, MarkdownRow& row) {
    (void)node;
    const Range own{base_ + start, base_ + end};
    char c = text_[start];
    size_t n = 0;
    while (start + n < end && text_[start + n] == c)
        ++n;
    // Without a run of three or more the block has no fence, and it leaves here with no markers,
    // language or highlights.
    if ((c != '`' && c != '~') || n < 3)
        return;
    // The marker covers the fence characters alone, while the span below covers the whole first
    // line with its info word: for "```py" that is 0..3 against 0..5.
    row.markers.push_back({{base_ + start, base_ + start + n}, own});
    put_span(row, {base_ + content[0].start, base_ + content[0].end}, SpanStyle::Marker);
    // The info word.
    size_t i = start + n;
    const size_t first_end = content[0].end;
    auto separator = [&](size_t at) -> std::pair<bool, size_t> {
        auto [ws, len] = white_space_at(text_, at);
        return {ws || text_[at] == ',' || text_[at] == '{', len};
    };
    // Separators before the word are skipped and the next one ends it, so "``` rust,ignore" gives
    // "rust".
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
        // A closing fence has to repeat the opening character at least n times. Otherwise the
        // block is still open and its last line counts as code.
        if (last.size() >= n &&
            std::all_of(last.begin(), last.end(), [c](char ch) { return ch == c; })) {
            size_t fs = content.back().start;
            while (fs < content.back().end && is_space(text_[fs]))
                ++fs;
            if (fs < content.back().end) {
                put_span(row, {base_ + fs, base_ + content.back().end}, SpanStyle::Marker);
                row.markers.push_back({{base_ + fs, base_ + content.back().end}, own});
            }
            content_end = content.size() - 1;
        }
    }
    word = ascii_lowercase(word);
    row.kind.language = word;
    // The language is already stored by now, so a row has it even when nothing can be highlighted.
    if (word.empty() || !highlighter_ || content_end <= 1)
        return;
    std::string code_text;
    std::vector<std::pair<size_t, size_t>> line_map;  // code offset, text offset
    for (size_t l = 1; l < content_end; ++l) {
        if (l > 1)
            code_text += '\n';
        // Highlighting runs on the lines joined by line breaks, and bytes lying between content
        // ranges are left out. Each line's two starts are therefore kept to map the results back.
        line_map.push_back({code_text.size(), content[l].start});
        code_text += text_.substr(content[l].start, content[l].length());
    }
    std::vector<CodeHighlight> runs = highlighter_->highlight(word, code_text);
    for (const CodeHighlight& run : runs) {
        size_t s = run.range.start, e = run.range.end;
        auto it = std::upper_bound(line_map.begin(), line_map.end(), s,
                                   [](size_t v, const auto& p) { return v < p.first; });
        // Steps back from the first line starting after s to the one that holds s.
        size_t li = it == line_map.begin() ? 0 : static_cast<size_t>(it - line_map.begin()) - 1;
        for (; li < line_map.size() && line_map[li].first < e; ++li) {
            size_t ls = line_map[li].first;
            // line_map leaves out the opening fence, so its entry li belongs to content[li + 1].
            size_t ll = content[li + 1].length();
            // A run is split at line ends. With lines "ab" and "cd" at text offsets 6 and 9, a run
            // over code 1..4 becomes 7..8 and 9..10, and the line break at 2 is dropped.
            size_t a = std::max(s, ls), b = std::min(e, ls + ll);
            if (a < b)
                row.highlights.push_back({{base_ + line_map[li].second + (a - ls),
                                           base_ + line_map[li].second + (b - ls)},
                                          run.rgba});
        }
    }
}

}  // namespace zephrin::markdown_preview::row_build
