/*
 * Turns one parsed table into rows, one for each source line it claims. `table` first splits the
 * lines with `split_table_line`, then measures the columns over those splits, and last builds the
 * rows from the same splits, since a row needs column data drawn from the whole table. The table's
 * rows share one vector of columns. Positions found while splitting are offsets into `text_`;
 * `base_` is added only as they go into a row.
 */
#include <cmath>

#include "markdown_preview/row_builder.h"

// Table rows: each line split into its cells and pipes, the columns' alignments and weights.

namespace zephrin::markdown_preview::row_build {

// Finds the cells of one line from its unescaped pipes, giving one more cell than the pipes it
// keeps. `columns` must be at least 1, as `columns - 1` serves as an index. With two columns, `| a
// | b | c |` at offset 0 has pipes at 0, 4, 8 and 12: the outer two are dropped, the cell end
// moves back to 8, and what remains is the pipe at 4 with the cells [2, 3) and [6, 7).
RowBuilder::TableLine RowBuilder::split_table_line(size_t line, size_t first_start,
                                                   size_t columns) const {
    TableLine out;
    out.content_start = first_start;
    size_t ce = line_end(line);
    std::vector<size_t> pipes;
    for (size_t i = out.content_start; i < ce; ++i) {
        if (text_[i] == '\\') {
            // The byte after a backslash is passed over, so `\|` stays part of its cell's text.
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
    // Text past the last column belongs to no cell; `table` hides it up to the line's end.
    if (pipes.size() >= columns) {
        cell_end = pipes[columns - 1];
        pipes.resize(columns - 1);
    }
    size_t from = cell_start;
    for (size_t k = 0; k <= pipes.size(); ++k) {
        size_t to = k < pipes.size() ? pipes[k] : cell_end;
        Range t = trim_unicode(text_, from, std::max(from, to));
        // A blank cell still gets a place of its own, an empty range one byte after its left edge
        // when there is room: between pipes at 4 and 8 it is [6, 6).
        if (!t.empty())
            out.cells.push_back(t);
        else
            out.cells.push_back({to > from ? from + 1 : from, to > from ? from + 1 : from});
        from = to + 1;
    }
    out.pipes = std::move(pipes);
    return out;
}

void RowBuilder::table(const MdNode& node, size_t start, size_t end) {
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
        // The second line is the delimiter, whose dashes must count neither as width nor as words.
        if (k == 1)
            continue;
        for (size_t i = 0; i < std::min(split[k].cells.size(), columns); ++i) {
            Range c = split[k].cells[i];
            std::string_view cell = text_.substr(c.start, c.length());
            // The width counts characters and stops at 120, so one very long cell cannot take over
            // the table. The square root below flattens it further: 100 characters weigh 10, 4
            // weigh 2, and a column without text weighs 1.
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
                    // Keeps a word's first 12 characters at most, stepping over UTF-8 continuation
                    // bytes so that the cut never splits a character.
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
        // Sorting brings equal words together for `unique`, so a repeated word is measured once
        // when the widths are worked out.
        std::sort(w.begin(), w.end());
        w.erase(std::unique(w.begin(), w.end()), w.end());
        (*cols)[i].weight = std::sqrt(static_cast<float>(std::max<size_t>(1, widths[i])));
        text::MdAlign a = i < node.align.size() ? node.align[i] : text::MdAlign::None;
        (*cols)[i].alignment = a == text::MdAlign::Right ? 2 : a == text::MdAlign::Center ? 1 : 0;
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
                put_span(row, {base_ + tl.content_start, row.end}, SpanStyle::Marker);
        } else {
            row.kind.tag = RowKindTag::TableRow;
            TableRowData& d = row.kind.table;
            d.columns = shared;
            d.content_start = base_ + tl.content_start;
            d.header = k == 0;
            d.last = k + 1 == split.size();
            // All but the cells and the pipes between them is hidden: in `| a | b |` the ranges
            // [0, 2), [3, 4), [5, 6) and [7, 9) go, which leaves `a|b`.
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
            row.hidden.erase(std::remove_if(row.hidden.begin(), row.hidden.end(),
                                            [](const Range& r) { return r.empty(); }),
                             row.hidden.end());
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
        keep(std::move(row));
    }
}

}  // namespace zephrin::markdown_preview::row_build
