/*
 * Computes what an editing key does to Markdown source, without changing the document itself. The
 * rules read the caret's row, its hidden markup, list and quote prefixes and table cells from a
 * TextRows, and return an edit (range, replacement and new caret) or a KeyEffect that holds an
 * edit or just a caret position. Deletions with a selection go through typing, which keeps table
 * structure whole. Nesting goes through line_shift, and new table rows from Tab and Enter through
 * new_table_row. Offsets are bytes in the document text, while item columns are counted in
 * characters.
 */
#include "markdown_preview/editing_rules.h"

#include <algorithm>
#include <charconv>

namespace zephrin::markdown_preview {

namespace {

bool is_blank_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_blank_byte(s[a]))
        ++a;
    while (b > a && is_blank_byte(s[b - 1]))
        --b;
    return std::string(s.substr(a, b - a));
}

// The list item one level out from `item` among the row's prefixes.
const RowPrefix* parent_item(const MarkdownRow& row, const RowPrefix& item) {
    // An item at depth 2 is matched by a list prefix of depth 1. An item at depth 0 has no match,
    // so the result is null.
    for (const RowPrefix& parent : row.prefixes)
        if (parent.kind == PrefixKind::ListItem && parent.depth + 1 == item.depth)
            return &parent;
    return nullptr;
}

// The shift that puts `item` at its parent's column; none for an item without a parent.
std::optional<Edit> unnest(const TextRows& doc, const MarkdownRow& row, const RowPrefix& item,
                           size_t head) {
    const RowPrefix* parent = parent_item(row, item);
    if (!parent)
        return std::nullopt;
    // The columns are cast to signed before subtracting because the shift is normally negative: an
    // item at column 2 under a parent at column 0 moves by -2.
    return rules::line_shift(
        doc, item, static_cast<long long>(parent->column) - static_cast<long long>(item.column),
        head);
}

// The cell of a table row holding `head`, or the row's cell count when none does.
size_t cell_index(const MarkdownRow& row, size_t head) {
    const auto& cells = row.kind.table.cells;
    size_t i = 0;
    // Both ends count as inside, so a caret just after a cell's last character still belongs to
    // it, and an empty cell can hold the caret.
    while (i < cells.size() && !(cells[i].start <= head && head <= cells[i].end))
        ++i;
    return i;
}

}  // namespace

// Builds the lead-in for a following line: quote markers and white space are kept, and any other
// character becomes one space. "> 1. " gives ">" and four spaces, so the new line stays in the
// quote and lines up with the item's text.
std::string continuation_prefix(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 character, so a three-byte bullet turns into
        // one space and not three. The next line cuts the length at the end of the text.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, text.size() - i);
        std::string_view ch = text.substr(i, len);
        // White space (ASCII and the no-break and typographic spaces) and quote markers stay.
        bool keep = ch == " " || ch == "\t" || ch == ">" || ch == "\xC2\xA0" ||
                    (ch.size() == 3 && ch[0] == '\xE2' && ch[1] == '\x80' &&
                     static_cast<unsigned char>(ch[2]) >= 0x80 &&
                     static_cast<unsigned char>(ch[2]) <= 0x8A) ||
                    ch == "\xE3\x80\x80";
        out += keep ? std::string(ch) : std::string(" ");
        i += len;
    }
    return out;
}

// Turns both "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". The caret positions
// in typing are computed from the converted length.
std::string normalize_breaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            out += '\n';
        } else {
            out += s[i];
        }
    }
    return out;
}

namespace rules {

// Replaces the target with the input. When the target touches only table rows, and starts in one
// that is not the delimiter, the input is escaped and the markup between the cells survives, so
// the columns stay as they were.
std::optional<Edit> typing(const TextRows& doc, Range target, std::string_view input) {
    if (doc.empty())
        return std::nullopt;
    const std::string_view text = doc.text();
    const size_t start = target.start, end = target.end;
    const std::string typed = normalize_breaks(input);
    size_t r0 = doc.row_of(start), r1 = doc.row_of(end);
    bool table = doc.row(r0).is(RowKindTag::TableRow);
    for (size_t r = r0; table && r <= r1; ++r)
        table = doc.row(r).is(RowKindTag::TableRow) || doc.row(r).is(RowKindTag::TableDelimiter);
    if (!table)
        return Edit{{start, end}, typed, start + typed.size()};
    // A line break would end the table row and a bare pipe would start a new cell, so they become
    // a space and an escaped pipe.
    std::string escaped;
    for (char c : typed) {
        if (c == '\n')
            escaped += ' ';
        else if (c == '|')
            escaped += "\\|";
        else
            escaped += c;
    }
    // Collects the parts of the target that lie outside cells. In "| ab | cd |" with cells at 2-4
    // and 7-9, typing "x" over 3-8 keeps " | " from 4-7 and gives "| ax | d |". cut is the end of
    // what has been handled so far.
    std::string kept;
    size_t cut = start;
    for (size_t r = r0; r <= r1; ++r) {
        // A delimiter row is passed over without moving cut, so its text is kept with the next
        // piece.
        if (!doc.row(r).is(RowKindTag::TableRow))
            continue;
        for (const Range& cell : doc.row(r).kind.table.cells) {
            size_t a = std::clamp(cell.start, start, end), b = std::clamp(cell.end, start, end);
            if (a >= b)
                continue;
            kept += text.substr(cut, a > cut ? a - cut : 0);
            cut = std::max(cut, b);
        }
    }
    if (cut < end)
        kept += text.substr(cut, end - cut);
    return Edit{{start, end}, escaped + kept, start + escaped.size()};
}

// Completes a fence when the third backtick is typed at the end of a line whose own text is just
// two backticks. The caret stays after the opening fence, where a language word can follow.
std::optional<Edit> closing_fence(const TextRows& doc, Range target, std::string_view input) {
    if (input != "`" || !target.empty() || doc.empty())
        return std::nullopt;
    const std::string_view text = doc.text();
    const size_t s = target.start;
    const MarkdownRow& row = doc.row(doc.row_of(s));
    if (row.is(RowKindTag::Code) || row.is(RowKindTag::TableRow) || doc.line_end(s) != s)
        return std::nullopt;
    // The line's own text starts after its hidden quote or list markers.
    const size_t line = doc.line_start(s);
    size_t content = line;
    for (const Range& h : row.hidden)
        if (h.start == line) {
            // The hidden range may reach past the caret. Without the limit, the length s - content
            // below would wrap around.
            content = std::min(s, h.end);
            break;
        }
    std::string_view typed = text.substr(content, s - content);
    while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t'))
        typed.remove_prefix(1);
    if (typed != "``")
        return std::nullopt;
    // The closing fence stands under the opening one, inside the same quotes and indentation.
    std::string inserted = "`\n";
    // The two backticks already typed are left out of the prefix. For "> ``" the prefix is "> ",
    // and the result is "> ```" on both lines.
    inserted += continuation_prefix(text.substr(line, s - 2 - line));
    inserted += "```";
    return Edit{{s, target.end}, inserted, s + 1};
}

// Tries the cases from the most specific to the most general: selection, table cell edge, caret
// right after hidden line markup, start of the visible text, and last a single grapheme.
std::optional<Edit> backspace(const TextRows& doc, Range sel, size_t h) {
    if (doc.empty())
        return std::nullopt;
    if (!sel.empty())
        return typing(doc, sel, "");
    // A result without an edit still ends the key here, so Backspace at a cell's edge does not go
    // on to remove the pipe beside it.
    if (auto at_edge = cell_edge_delete(doc, h, Direction::Backward))
        return at_edge->edit;
    const std::string_view text = doc.text();
    const size_t ri = doc.row_of(h);
    const MarkdownRow& R = doc.row(ri);
    const size_t L = doc.line_start(h);
    // True when one hidden range runs from the line's start exactly to the caret, as with the
    // caret just before the text of a list item or a quote.
    bool after_markup = std::any_of(R.hidden.begin(), R.hidden.end(),
                                    [&](const Range& r) { return r.start == L && r.end == h; });
    if (after_markup && h > L) {
        if (L == R.start) {
            // Walks outward to the innermost list item. On the item's first line, a top-level item
            // loses its marker and a nested one moves out one level. On a later line of the item
            // the marker is elsewhere, so the search stops.
            for (auto it = R.prefixes.rbegin(); it != R.prefixes.rend(); ++it) {
                if (it->kind != PrefixKind::ListItem)
                    continue;
                if (!it->first_line)
                    break;
                if (it->depth == 0)
                    return Edit{{it->start, h}, "", it->start};
                return unnest(doc, R, *it, h);
            }
            bool quote_innermost =
                !R.prefixes.empty() && R.prefixes.back().kind == PrefixKind::Quote;
            bool prev_quoted =
                ri > 0 &&
                std::any_of(doc.row(ri - 1).prefixes.begin(), doc.row(ri - 1).prefixes.end(),
                            [](const RowPrefix& p) { return p.kind == PrefixKind::Quote; });
            // Only the first row of a quote loses its marker. When the row above is quoted too,
            // the code goes on to join the lines. In "> > a" with the caret at 4, the last marker
            // and its space at 2-4 are removed, leaving "> a".
            if (quote_innermost && !prev_quoted) {
                size_t q = text.substr(L, h - L).rfind('>');
                if (q != std::string_view::npos) {
                    q += L;
                    size_t e = q + 1;
                    if (e < text.size() && (text[e] == ' ' || text[e] == '\t'))
                        ++e;
                    return Edit{{q, e}, "", q};
                }
            }
        }
        // Removes the line break together with the markup before the caret, so the markers do not
        // end up in the middle of the joined line.
        if (L > 0)
            return Edit{{L - 1, h}, "", L - 1};
        return std::nullopt;
    }
    VisibleText v = doc.visible(R, h);
    size_t n = offset_to_visible(R, v, h);
    if (n == 0) {
        if (ri > 0)
            return Edit{{doc.row(ri - 1).end, h}, "", doc.row(ri - 1).end};
        return std::nullopt;
    }
    // Steps back a whole grapheme in the visible text, so a letter with combining marks goes at
    // once. Downstream places the start after any hidden text there, which keeps that markup out
    // of the deletion.
    size_t g = prev_grapheme_boundary(v.text, n);
    size_t d = visible_to_offset(R, v, g, Affinity::Downstream);
    return Edit{{d, h}, "", d};
}

std::optional<Edit> forward_delete(const TextRows& doc, Range sel, size_t h) {
    if (doc.empty())
        return std::nullopt;
    if (!sel.empty())
        return typing(doc, sel, "");
    if (auto at_edge = cell_edge_delete(doc, h, Direction::Forward))
        return at_edge->edit;
    const size_t ri = doc.row_of(h);
    const MarkdownRow& R = doc.row(ri);
    VisibleText v = doc.visible(R, h);
    size_t n = offset_to_visible(R, v, h);
    if (n >= v.text.size()) {
        // At the row's end: the next row joins this one, its hidden lead-in going with the
        // line break.
        if (ri + 1 < doc.size()) {
            const MarkdownRow& next = doc.row(ri + 1);
            size_t to = next.start;
            for (const Range& hr : next.hidden)
                if (hr.start == next.start)
                    to = hr.end;
            // Removes at least one byte, the line break, even if the next row has no hidden
            // lead-in.
            return Edit{{h, std::max(to, h + 1)}, "", h};
        }
        return std::nullopt;
    }
    // The mirror of backspace: Upstream ends the range before hidden text that follows the
    // grapheme, so closing markup is not deleted with it.
    size_t g = next_grapheme_boundary(v.text, n);
    size_t e = visible_to_offset(R, v, g, Affinity::Upstream);
    // A line break inside the row takes the next line's hidden lead-in (a quote marker, an
    // item's indentation) with it, so the two lines join.
    if (v.text.compare(n, g - n, "\n") == 0)
        for (const Range& hr : R.hidden)
            if (hr.start == e)
                e = hr.end;
    return Edit{{h, std::max(e, h)}, "", h};
}

// Decides what a delete does at the edge of a table cell. No value means the caret is not at such
// an edge and the caller goes on with its normal deletion. An empty KeyEffect means the key is
// used up and nothing changes. An edit removes the entire row.
std::optional<KeyEffect> cell_edge_delete(const TextRows& doc, size_t head, Direction direction) {
    if (doc.empty())
        return std::nullopt;
    const bool backward = direction == Direction::Backward;
    const size_t ri = doc.row_of(head);
    const MarkdownRow& R = doc.row(ri);
    if (!R.is(RowKindTag::TableRow) || R.kind.table.cells.empty())
        return std::nullopt;
    const auto& cells = R.kind.table.cells;
    const size_t i = cell_index(R, head);
    if (i == cells.size())
        return std::nullopt;
    if (head != (backward ? cells[i].start : cells[i].end))
        return std::nullopt;
    // While a cell of the row has content, the key stops at the edge. Past this point the row is
    // empty, and only Backspace in the first cell of a body row removes it.
    if (std::any_of(cells.begin(), cells.end(), [](const Range& c) { return !c.empty(); }))
        return KeyEffect{};
    if (!backward || i != 0 || R.kind.table.header)
        return KeyEffect{};
    // The caret goes to the last cell of the row above, skipping the delimiter row. If that row
    // yields no cell end, it goes to the end of the line above.
    size_t caret = R.start > 0 ? R.start - 1 : 0;
    for (size_t k = ri; k-- > 0;) {
        if (doc.row(k).is(RowKindTag::TableDelimiter))
            continue;
        if (auto e = last_cell_end(doc.unsettled(), k))
            caret = *e;
        break;
    }
    // A row at the start of the document has no line break before it, and R.start - 1 below would
    // wrap around.
    if (R.start == 0)
        return KeyEffect{};
    return KeyEffect{Edit{{R.start - 1, R.end}, "", caret}, std::nullopt};
}

// Deletes from the caret to a target in either direction. Inside a table cell the target is held
// to that cell: with a cell at 2-4, the caret at 4 and a target of 0, only 2-4 is removed.
std::optional<Edit> range_delete(const TextRows& doc, Range sel, size_t head, size_t target) {
    if (doc.empty())
        return std::nullopt;
    if (!sel.empty())
        return typing(doc, sel, "");
    const MarkdownRow& R = doc.row(doc.row_of(head));
    if (R.is(RowKindTag::TableRow)) {
        for (const Range& cell : R.kind.table.cells)
            if (cell.start <= head && head <= cell.end) {
                target = std::clamp(target, cell.start, cell.end);
                break;
            }
    }
    const size_t a = std::min(head, target), b = std::max(head, target);
    if (a < b)
        return Edit{{a, b}, "", a};
    return std::nullopt;
}

// Moves the lines of an item by delta columns and returns them as one edit. The shift is applied
// at the item's column rather than at the line's start, so quote markers to its left stay in
// place. For "  - b" with the item at column 2 and a delta of -2, the two spaces before the marker
// go and the caret moves back by two.
std::optional<Edit> line_shift(const TextRows& doc, const RowPrefix& item, long long delta,
                               size_t head) {
    const std::string_view text = doc.text();
    if (delta == 0 || item.start > text.size())
        return std::nullopt;
    const size_t from = doc.line_start(item.start);
    const size_t to = std::clamp(item.end, from, text.size());
    std::string rebuilt;
    long long total = 0;
    std::optional<long long> caret_delta;
    size_t pos = from;
    while (true) {
        const size_t e = std::min(doc.line_end(pos), to);
        std::string_view line = text.substr(pos, e - pos);
        // x: the byte at the item's column on this line, or the line's end.
        size_t x = 0, chars = 0;
        while (x < line.size() && chars < item.column) {
            // Counts characters: the bytes after a lead byte match 10xxxxxx and are stepped over
            // with it, so a space is not inserted inside a character.
            ++x;
            while (x < line.size() && (static_cast<unsigned char>(line[x]) & 0xC0) == 0x80)
                ++x;
            ++chars;
        }
        const size_t xa = pos + x;
        std::string out(line);
        long long change = 0, local = 0;
        if (delta > 0) {
            // Blank lines and lines that end before the item's column are not indented, which
            // avoids trailing spaces.
            bool blank = std::all_of(line.begin(), line.end(), is_blank_byte);
            if (!blank && x < line.size()) {
                out.insert(x, static_cast<size_t>(delta), ' ');
                change = delta;
                if (head >= xa)
                    local = delta;
            }
        } else {
            // Only spaces directly before the column can go, so a line with fewer than asked moves
            // less, and a quote marker is not eaten.
            size_t spaces = 0;
            while (spaces < x && line[x - 1 - spaces] == ' ')
                ++spaces;
            const size_t remove = std::min(static_cast<size_t>(-delta), spaces);
            out.erase(x - remove, remove);
            change = -static_cast<long long>(remove);
            const size_t gone = xa - remove;
            // A caret behind the removed spaces moves by their number. One among them lands where
            // they began: with 4-6 removed, a caret at 5 moves to 4.
            if (head >= xa)
                local = change;
            else if (head > gone)
                local = static_cast<long long>(gone) - static_cast<long long>(head);
        }
        // total still holds just the changes of the earlier lines here, so it must be increased
        // after this. The caret's own line adds only what happens before the caret.
        if (!caret_delta && head >= pos && head <= e)
            caret_delta = total + local;
        rebuilt += out;
        total += change;
        if (e >= to)
            break;
        rebuilt += '\n';
        pos = e + 1;
    }
    // A caret before the item does not move, and one after its lines moves by the whole change.
    long long moved = head < from ? 0 : caret_delta ? *caret_delta : total;
    return Edit{{from, to},
                rebuilt,
                static_cast<size_t>(std::max<long long>(0, static_cast<long long>(head) + moved))};
}

// In a table, goes to the next cell. On a list item, nests it under an earlier sibling, and
// without one does nothing. In a code block, puts four spaces in place of the selection.
KeyEffect tab(const TextRows& doc, Range sel, size_t head) {
    if (doc.empty())
        return {};
    const std::string_view text = doc.text();
    const size_t ri = doc.row_of(head);
    const MarkdownRow& R = doc.row(ri);
    if (R.is(RowKindTag::TableRow))
        return cell_step(doc, head, Direction::Forward);
    if (const RowPrefix* item = R.item()) {
        const RowPrefix I = *item;
        for (size_t k = ri; k-- > 0;) {
            const RowPrefix* q = doc.row(k).item();
            if (!q)
                continue;
            // A sibling has the same depth and column and must end before this item starts. That
            // row must also be the sibling's first line.
            if (q->depth == I.depth && q->column == I.column && q->first_line &&
                q->end <= I.start) {
                // By the marker and the spaces after it: a task item's content starts after
                // its box, and nesting by that much would only continue the sibling's text.
                size_t p = I.start;
                while (p < text.size() && text[p] >= '0' && text[p] <= '9')
                    ++p;
                if (p < text.size())
                    ++p;
                size_t spaces = 0;
                while (p < text.size() && spaces < 4 && text[p] == ' ') {
                    ++p;
                    ++spaces;
                }
                // The width covers the marker and up to four spaces after it: 2 for "- " and 4 for
                // "10. ". For "- [ ] a" it is 2, as the box is not counted.
                size_t width = p - I.start;
                if (I.marker.kind != ListMarkerKind::Task)
                    width = std::min<size_t>(width, I.content_column - I.column);
                // The shift is at least one column, because line_shift returns no edit for a delta
                // of 0.
                return {
                    line_shift(doc, I, static_cast<long long>(std::max<size_t>(width, 1)), head),
                    std::nullopt};
            }
        }
        return {};
    }
    if (R.is(RowKindTag::Code))
        return {typing(doc, sel, "    "), std::nullopt};
    return {};
}

// Undoes what tab does: the previous cell in a table, one level out for a list item, and up to
// four leading spaces less in a code block.
KeyEffect shift_tab(const TextRows& doc, size_t head) {
    if (doc.empty())
        return {};
    const std::string_view text = doc.text();
    const MarkdownRow& R = doc.row(doc.row_of(head));
    if (R.is(RowKindTag::TableRow))
        return cell_step(doc, head, Direction::Backward);
    if (const RowPrefix* item = R.item()) {
        const RowPrefix I = *item;
        return {unnest(doc, R, I, head), std::nullopt};
    }
    if (R.is(RowKindTag::Code)) {
        // Starts after the hidden lead-in, so in a quoted code block the indentation is taken from
        // behind the quote marker.
        size_t S = doc.line_start(head);
        for (const Range& h : R.hidden)
            if (h.start == S)
                S = h.end;
        if (S >= text.size() || text[S] != ' ')
            return {};
        size_t n = 0;
        while (n < 4 && S + n < text.size() && text[S + n] == ' ')
            ++n;
        // The caret does not go left of the removed spaces: with S at 10, four spaces removed and
        // the caret at 12, it ends at 10. The test on head keeps the subtraction from wrapping
        // around.
        size_t caret = std::max(S, head >= n ? head - n : 0);
        return {Edit{{S, S + n}, "", caret}, std::nullopt};
    }
    return {};
}

// Moves the caret to the end of the neighbouring cell, going on to the next or previous row at the
// row's edge. Tab past the last cell of a table adds a row.
KeyEffect cell_step(const TextRows& doc, size_t head, Direction direction) {
    if (doc.empty())
        return {};
    const bool forward = direction == Direction::Forward;
    const size_t ri = doc.row_of(head);
    const MarkdownRow& R = doc.row(ri);
    if (!R.is(RowKindTag::TableRow))
        return {};
    const auto& cells = R.kind.table.cells;
    size_t i = cell_index(R, head);
    // A caret between cells counts as being in the first one.
    if (i == cells.size())
        i = 0;
    std::optional<size_t> N;
    if (forward) {
        for (size_t k = ri + 1; k < doc.size(); ++k)
            if (!doc.row(k).is(RowKindTag::TableDelimiter)) {
                N = k;
                break;
            }
    } else {
        for (size_t k = ri; k-- > 0;)
            if (!doc.row(k).is(RowKindTag::TableDelimiter)) {
                N = k;
                break;
            }
    }
    if (forward) {
        if (i + 1 < cells.size())
            return {std::nullopt, cells[i + 1].end};
        // A header row below belongs to another table, so it is not entered and a new row is added
        // to this table instead.
        if (N && doc.row(*N).is(RowKindTag::TableRow) && !doc.row(*N).kind.table.header &&
            !doc.row(*N).kind.table.cells.empty())
            return {std::nullopt, doc.row(*N).kind.table.cells.front().end};
        return {new_table_row(doc, ri, 0), std::nullopt};
    }
    if (i > 0)
        return {std::nullopt, cells[i - 1].end};
    // From the first cell of a header there is nothing before it in the table, so the key changes
    // nothing.
    if (!R.kind.table.header && N && doc.row(*N).is(RowKindTag::TableRow) &&
        !doc.row(*N).kind.table.cells.empty())
        return {std::nullopt, doc.row(*N).kind.table.cells.back().end};
    return {};
}

// Inserts an empty row below row r, with the caret in column k. Gives nothing if r is not a table
// row.
std::optional<Edit> new_table_row(const TextRows& doc, size_t r, size_t k) {
    if (r >= doc.size() || !doc.row(r).is(RowKindTag::TableRow))
        return std::nullopt;
    const MarkdownRow& R = doc.row(r);
    size_t after = r;
    // Below a header the new row has to follow the delimiter row, since the delimiter must come
    // directly after the header for the table to be recognised.
    if (R.kind.table.header && r + 1 < doc.size() && doc.row(r + 1).is(RowKindTag::TableDelimiter))
        after = r + 1;
    const size_t P = doc.row(after).end;
    const size_t columns = R.kind.table.columns ? R.kind.table.columns->size() : 1;
    std::string inserted = "\n";
    inserted +=
        continuation_prefix(doc.text().substr(R.start, R.kind.table.content_start - R.start));
    inserted += "|";
    size_t caret = P;
    for (size_t c = 0; c < columns; ++c) {
        // The caret goes between the two spaces of cell k. With two columns, no prefix and k of 1,
        // the text so far is "\n|  |", five bytes, so the caret is P + 6. If k is not a column, it
        // stays at P.
        if (c == k)
            caret = P + inserted.size() + 1;
        inserted += "  |";
    }
    return Edit{{P, P}, inserted, caret};
}

// Starts a new line that repeats the current line's markers, or adds a row below when in a table.
// On an item or quote line without content it ends that level instead of adding another empty
// line.
std::optional<Edit> enter(const TextRows& doc, Range sel, size_t head) {
    if (doc.empty())
        return std::nullopt;
    const std::string_view text = doc.text();
    const size_t a = sel.start, b = sel.end;
    const size_t ri = doc.row_of(a);
    const MarkdownRow& R = doc.row(ri);
    if (R.is(RowKindTag::TableRow)) {
        size_t k = 0;
        const auto& cells = R.kind.table.cells;
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].start <= head && head <= cells[i].end) {
                k = i;
                break;
            }
        return new_table_row(doc, ri, k);
    }
    const size_t L = doc.line_start(a);
    size_t C = L;
    for (const Range& h : R.hidden)
        if (h.start == L)
            C = h.end;
    const size_t E = doc.line_end(a);
    const RowPrefix* item = R.item();
    // Only the line that carries the marker continues the list with a new item. On later lines the
    // lead-in is copied unchanged.
    if (item && !(item->first_line && L == R.start))
        item = nullptr;
    if (L < C && a == b && (R.is(RowKindTag::Line) || R.is(RowKindTag::Text))) {
        std::string content = trimmed(text.substr(C, E - C));
        // A task box alone also counts as no content. At the top level the line's markers are
        // replaced by a line break, and a nested item moves out one level.
        if (content.empty() ||
            (item && (content == "[ ]" || content == "[x]" || content == "[X]"))) {
            if (!item || item->depth == 0)
                return Edit{{L, E}, "\n", L + 1};
            const RowPrefix I = *item;
            return unnest(doc, R, I, head);
        }
    }
    std::string P(text.substr(L, C - L));
    if (item) {
        // A new task starts unticked, even when the one above is done.
        for (const char* box : {"[x]", "[X]"})
            for (size_t at = P.find(box); at != std::string::npos; at = P.find(box, at + 3))
                P.replace(at, 3, "[ ]");
        // The last number in the lead-in is the list number: "9. " continues as "10. ". A number
        // too large for 64 bits, or the largest one, is repeated as it stands, since adding one
        // would wrap to 0.
        size_t end = P.find_last_of("0123456789");
        if (end != std::string::npos) {
            size_t begin = end;
            while (begin > 0 && P[begin - 1] >= '0' && P[begin - 1] <= '9')
                --begin;
            uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(P.data() + begin, P.data() + end + 1, value);
            (void)ptr;
            if (ec == std::errc() && value != UINT64_MAX)
                P.replace(begin, end + 1 - begin, std::to_string(value + 1));
        }
    }
    // In a code block the new line also takes over the spaces and tabs that start the current
    // line.
    if (R.is(RowKindTag::Code)) {
        size_t w = C;
        while (w < E && (text[w] == ' ' || text[w] == '\t'))
            ++w;
        P += text.substr(C, w - C);
    }
    std::string inserted = "\n" + P;
    return Edit{{a, b}, inserted, a + inserted.size()};
}

// Expects the offset of the character between the brackets. One byte replaces one byte, so the
// caret can stay where it is.
Edit task_toggle(const TextRows& doc, size_t offset, size_t head) {
    const std::string_view text = doc.text();
    const bool ticked = offset < text.size() && (text[offset] == 'x' || text[offset] == 'X');
    return Edit{{offset, std::min(offset + 1, text.size())}, ticked ? " " : "x", head};
}

}  // namespace rules

}  // namespace zephrin::markdown_preview
