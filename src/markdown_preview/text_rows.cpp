/*
 * Finds the bounds of a source line and moves an offset to a place the caret may take. The offset
 * is first clamped to the text and brought back to a character's start; then the row holding it
 * decides, by cells in a table and by hidden ranges elsewhere.
 */
#include "markdown_preview/text_rows.h"

#include <algorithm>
#include <string>

namespace zephrin::markdown_preview {

size_t TextRows::line_start(size_t offset) const {
    // The search starts one byte back, so an offset on a line break belongs to the line it ends:
    // in "a\nb", 1 gives 0 and 2 gives 2.
    const size_t lf = offset == 0 ? std::string_view::npos : text_.rfind('\n', offset - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

size_t TextRows::line_end(size_t offset) const {
    const size_t lf = text_.find('\n', std::min(offset, text_.size()));
    return lf == std::string_view::npos ? text_.size() : lf;
}

size_t snap_offset(const TextRows& rows, size_t offset) {
    const std::string_view text = rows.text();
    size_t o = std::min(offset, text.size());
    while (o > 0 && !on_char_boundary(text, o))
        --o;
    if (rows.empty())
        return o;
    const MarkdownRow& r = rows.row(rows.row_of(o));
    if (r.is(RowKindTag::TableRow)) {
        const auto& cells = r.kind.table.cells;
        const auto& pipes = r.kind.table.pipes;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (o <= cells[i].end)
                return std::max(o, cells[i].start);
            if (i < pipes.size() && o <= pipes[i])
                return cells[i].end;
        }
        return cells.empty() ? o : cells.back().end;
    }
    if (const RowPrefix* item = r.item(); item && item->first_line) {
        // Offsets before the item's start still fall through to the loop below.
        for (const Range& h : r.hidden)
            if (h.start <= item->start && item->start < h.end) {
                if (item->start <= o && o < h.end)
                    return o;
                break;
            }
    }
    for (const Range& h : r.hidden)
        if (h.start <= o && o < h.end)
            return h.end;
    return o;
}

}  // namespace zephrin::markdown_preview
