/*
 * Turns the block level of a Markdown tree into rows that partition the buffer's lines. `block`
 * descends the tree, keeping the enclosing quotes and list items on `stack_` and recording them
 * for good in `spans_`, while leaves claim their lines in `claimed_` and become rows. `finish`
 * must come after that walk: it gives the still unclaimed lines rows of their own, looks up their
 * containers in `spans_`, sorts the rows and moves the result out. Offsets into the buffer stay
 * local during the work and gain `base_` when they are stored in a row or prefix.
 */
#include "markdown_preview/row_builder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

// The rows' blocks, lists and lines: which lines each leaf block claims, the containers around
// them, and a row for every line no block covers.

namespace zephrin::markdown_preview::row_build {

// Unicode White_Space of the character starting at `i`, and its byte length.
std::pair<bool, size_t> white_space_at(std::string_view s, size_t i) {
    // `i` must be inside `s`, since this byte is read unchecked.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {is_space(static_cast<char>(c)), 1};
    UChar32 cp = 0;
    int32_t at = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), cp);
    size_t len = static_cast<size_t>(at) - i;
    // Ill-formed UTF-8 gives a negative code point, which counts as text, so trimming stops at it.
    // The length is at least 1 so that a caller's loop moves on.
    return {cp >= 0 && u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE), std::max<size_t>(len, 1)};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" is one character
// though two bytes. A tab counts as one.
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
        // Steps back over continuation bytes to the character's first byte, never past `a`,
        // because white space can only be judged from there.
        size_t p = b - 1;
        while (p > a && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80)
            --p;
        auto [ws, len] = white_space_at(s, p);
        (void)len;
        if (!ws)
            break;
        b = p;
    }
    // Input that is all white space comes back as an empty range, with both ends where the first
    // loop stopped.
    return {a, b};
}

// Nodes without a position, or starting at or after `limit_`, are skipped with their children; a
// node crossing the limit is cut there.
void RowBuilder::block(const MdNode& node) {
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
            push_span(span);
            // `spans_` keeps the quote for later line lookups, while `stack_` holds it just for
            // the children, so the push and pop must stay paired.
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
            // A paragraph is an image row when its one child besides whitespace text is an image.
            // With "a" before or after the image it stays a text row.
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

BuildResult RowBuilder::finish(const std::vector<MdNode>& top) {
    OpenSpans open;
    for (size_t l = 0; l < starts_.size(); ++l)
        line_row(l, open);
    // The line rows above were appended behind the rows of the walk, and the single forward pass
    // over blocks below needs rows by ascending start.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const MarkdownRow& a, const MarkdownRow& b) { return a.start < b.start; });
    rows_.shrink_to_fit();
    std::vector<Range> blocks;
    for (const MdNode& n : top) {
        if (!n.position || n.position->start >= limit_)
            continue;
        size_t s = n.position->start;
        size_t e = std::min(n.position->end, limit_);
        size_t last = std::max(e, s + 1) - 1;
        size_t first_line = line_of(s), last_line = line_of(std::min(last, limit_));
        // The range runs to the line feed ending the block's last line, or to the limit on the
        // final line, so it covers whole lines even where the node begins or ends mid-line.
        size_t range_end = last_line + 1 < starts_.size() ? starts_[last_line + 1] - 1 : limit_;
        blocks.push_back({base_ + starts_[first_line], base_ + range_end});
    }
    size_t k = 0;
    for (MarkdownRow& row : rows_) {
        while (k < blocks.size() && blocks[k].end < row.start)
            ++k;
        // With a block at 10 to 20, a row at 14 gets 10. A row at 5, ahead of the block, keeps its
        // own 5, as does a row after the last block.
        row.block_start = k < blocks.size() ? std::min(blocks[k].start, row.start) : row.start;
    }
    // Rows and definitions are moved out, so the builder is spent after this call.
    return {std::move(rows_), std::move(definitions)};
}

// Peels the container prefixes off a line, outermost first, each starting where the one before
// stopped: `p` is the byte offset, `c` the column. With "> - a" the item's content column is 4, so
// on a next line ">   b" the quote takes two columns, the item two more spaces, and the result is
// the offset of "b".
size_t RowBuilder::line_content_start(size_t line,
                                      const std::vector<ContainerSpan>& containers) const {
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
            // A line without ">" here, as in a lazily continued paragraph, leaves `p` and `c` as
            // they were, so its text is not hidden.
            if (q < e && text_[q] == '>') {
                p = q + 1;
                c += spaces + 1;
                if (p < e && (text_[p] == ' ' || text_[p] == '\t')) {
                    ++p;
                    ++c;
                }
            }
        } else {
            // On an item's first line the whole line counts as prefix; `leaf` avoids this by using
            // the node's own start for its first line.
            if (cs.first_line == line)
                return e;
            while (c < cs.prefix.content_column && p < e && (text_[p] == ' ' || text_[p] == '\t')) {
                // A tab moves to the next multiple of 4, so from column 1 or 2 it reaches 4. It is
                // consumed whole even when that passes the content column.
                c = text_[p] == ' ' ? c + 1 : (c / 4 + 1) * 4;
                ++p;
            }
        }
    }
    return p;
}

void RowBuilder::list(const MdNode& node) {
    size_t width = 1;
    for (const MdNode& item : node.children) {
        if (!item.position || item.position->start >= limit_)
            continue;
        // All items share the width of the widest marker, digits plus one delimiter: a list with
        // "9." and "10." gets 3.
        width = std::max(
            width,
            leading_digits(text_.substr(item.position->start, limit_ - item.position->start)) + 1);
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
        // The content column is measured on the child's own line, which may be below the marker.
        // With no positioned child it assumes one space after the marker: "10." at column 0 gives
        // 4.
        if (child) {
            size_t cl = line_of(child->position->start);
            p.content_column =
                char_count(text_.substr(starts_[cl], child->position->start - starts_[cl]));
        } else {
            p.content_column = p.column + digits + 1 + 1;
        }
        // Counted before this item is pushed, so an outermost item has depth 0; quotes on the
        // stack don't add to it.
        p.depth = static_cast<size_t>(std::count_if(
            stack_.begin(), stack_.end(),
            [](const ContainerSpan& c) { return c.prefix.kind == PrefixKind::ListItem; }));
        if (item.checked) {
            size_t from = start + digits + 1;
            size_t until = line_end(first);
            if (child && line_of(child->position->start) == first)
                until = child->position->start;
            // The search for the box stops at the first child or the line end, so a bracket in the
            // item's text is not taken for it. In "- [x] a" the bracket is at 2 and the stored
            // offset is 3, the character inside. If none is found the item falls back to its
            // ordinary marker.
            size_t at = from < until ? text_.substr(0, until).find('[', from) : std::string::npos;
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
        push_span(span);
        stack_.push_back(span);
        // No child covers the marker line in this case, so it gets a row now. The item's span must
        // already be pushed for that row to carry its prefix.
        if (!child || line_of(child->position->start) > first)
            line_row(first, walk_open_);
        for (const MdNode& c : item.children)
            block(c);
        stack_.pop_back();
    }
}

void RowBuilder::leaf(const MdNode& node, size_t start, size_t end, RowKindTag tag,
                      std::string url) {
    // If one of the lines already belongs to a row, the whole leaf is dropped and claims nothing;
    // lines left free get line rows in `finish`.
    auto lines = claim_lines(start, end);
    if (!lines)
        return;
    MarkdownRow row;
    row.prefixes = row_prefixes(stack_, lines->first);
    std::vector<Range> content;
    for (size_t l = lines->first; l <= lines->second; ++l) {
        size_t cs = l == lines->first ? start : line_content_start(l, stack_);
        size_t ls = starts_[l], le = line_end(l);
        // Clamping keeps the hidden range and the content inside the line, whatever start the
        // parser reported.
        cs = std::min(std::max(cs, ls), le);
        if (cs > ls)
            row.hidden.push_back({base_ + ls, base_ + cs});
        content.push_back({cs, le});
    }
    // The row's bounds are set before the calls below because `add_marker` and `add_span` clip to
    // them. The end leaves out the last line feed.
    row.start = base_ + starts_[lines->first];
    row.end = base_ + line_end(lines->second);
    row.block_start = row.start;
    row.kind.tag = tag;
    row.kind.url = std::move(url);
    const Range own{row.start, row.end};
    switch (tag) {
        case RowKindTag::Text:
            if (node.kind == MdKind::FootnoteDefinition || node.kind == MdKind::Definition)
                put_span(row, own, SpanStyle::Raw);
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
            put_span(row, own, SpanStyle::Raw);
            break;
        case RowKindTag::Rule:
        case RowKindTag::Image:
            // The whole construct is one marker owned by the whole row, so its source is treated
            // as markup.
            add_marker(row, {base_ + start, base_ + end}, own);
            inline_walk(node, row);
            break;
        default:
            break;
    }
    if (tag == RowKindTag::Heading)
        row.kind.depth = node.depth;
    keep(std::move(row));
}

std::vector<ContainerSpan> RowBuilder::containers_at(OpenSpans& from, size_t line) const {
    std::vector<ContainerSpan> out;
    // The full scan leaves `from` untouched, so a later lookup in turn can still go on from it.
    if (!spans_in_order_ || line < from.line) {
        for (const ContainerSpan& c : spans_)
            if (c.first_line <= line && line < c.end_line)
                out.push_back(c);
        return out;
    }
    from.line = line;
    while (from.next < spans_.size() && spans_[from.next].first_line <= line)
        from.open.push_back(from.next++);
    // A span ended before this line holds no later one either.
    std::erase_if(from.open, [&](size_t i) { return spans_[i].end_line <= line; });
    // Indices ascend and a parent is pushed before its children, which gives the outermost-first
    // order that `line_content_start` relies on.
    for (size_t i : from.open)
        out.push_back(spans_[i]);
    return out;
}

void RowBuilder::line_row(size_t line, OpenSpans& from) {
    // `finish` asks for every line, so this check is what keeps lines of leaves and bare markers
    // from getting a second row.
    if (claimed_[line])
        return;
    claimed_[line] = 1;
    MarkdownRow row;
    std::vector<ContainerSpan> containers = containers_at(from, line);
    row.prefixes = row_prefixes(containers, line);
    size_t cs = line_content_start(line, containers);
    if (cs > starts_[line])
        row.hidden.push_back({base_ + starts_[line], base_ + cs});
    row.kind.tag = RowKindTag::Line;
    row.start = base_ + starts_[line];
    row.end = base_ + line_end(line);
    row.block_start = row.start;
    keep(std::move(row));
}

void RowBuilder::keep(MarkdownRow row) {
    // A row lives as long as its document is shown: its lists give back the room they grew by.
    auto fit = [](auto& v) {
        if (v.capacity() > v.size())
            v.shrink_to_fit();
    };
    fit(row.prefixes);
    fit(row.hidden);
    fit(row.markers);
    fit(row.spans);
    fit(row.links);
    fit(row.highlights);
    fit(row.kind.table.cells);
    fit(row.kind.table.pipes);
    rows_.push_back(std::move(row));
}

}  // namespace zephrin::markdown_preview::row_build
