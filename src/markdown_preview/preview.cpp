#include "markdown_preview/preview.h"

#include <algorithm>

// The model's construction and its caret: where it may stand, and what a click selects. Its
// other concerns each have a file: sync (preview_sync.cpp), editing (preview_editing.cpp),
// movement (preview_movement.cpp) and find (preview_find.cpp).

namespace zephrin::markdown_preview {

MarkdownPreview::MarkdownPreview(EditorPort& editor, CodeHighlighter* highlighter,
                                 PreviewObserver observer)
    : editor_(editor), highlighter_(highlighter), observer_(std::move(observer)) {}

// ---- Caret and selection

size_t MarkdownPreview::snap_offset(size_t offset) const {
    return markdown_preview::snap_offset(text_rows(), offset);
}

void MarkdownPreview::set_selection(size_t anchor, size_t head, Affinity affinity) {
    size_t a = snap_offset(anchor), h = snap_offset(head);
    if (a != anchor_ || h != head_)
        editor_.start_new_undo_step();
    anchor_ = a;
    head_ = h;
    affinity_ = affinity;
    goal_x_.reset();
    goal_column_.reset();
    restart_caret();
}

Range MarkdownPreview::word_range_at(size_t offset) const {
    if (rows_.empty())
        return {0, 0};
    const MarkdownRow& row = row_ref(row_index(offset));
    const std::string_view source = std::string_view(text_).substr(row.start, row.end - row.start);
    std::optional<size_t> caret;
    if (anchor_ == head_)
        caret = anchor_;
    const VisibleText visible = row_visible_text(row, source, caret);
    const size_t d = offset_to_visible(row, visible, offset);
    const std::vector<Range> segments = word_segments(visible.text, Segments::All);
    if (segments.empty())
        return {row.start, row.start};
    Range unit = segments.back();
    for (const Range& s : segments)
        if (s.end > d) {
            unit = s;
            break;
        }
    return {visible_to_offset(row, visible, unit.start, Affinity::Upstream),
            visible_to_offset(row, visible, unit.end, Affinity::Downstream)};
}

Range MarkdownPreview::line_range_at(size_t offset) const {
    const size_t p = std::min(offset, text_.size());
    const size_t before = p == 0 ? std::string::npos : text_.rfind('\n', p - 1);
    size_t start = snap_offset(before == std::string::npos ? 0 : before + 1);
    if (!rows_.empty()) {
        const MarkdownRow& r = row_ref(row_index(start));
        for (const Range& h : r.hidden)
            if (h.start <= start && start < h.end) {
                start = h.end;
                break;
            }
        // A heading's marker is concealed rather than hidden, and is no more part of the line's
        // text: the unit starts after it.
        if (r.is(RowKindTag::Heading))
            for (const SyntaxMarker& m : r.markers)
                if (m.range.start == start) {
                    start = m.range.end;
                    break;
                }
    }
    const size_t after = text_.find('\n', p);
    const size_t end = after == std::string::npos ? text_.size() : after;
    return {start, std::max(start, end)};
}

void MarkdownPreview::restart_caret() {
    if (rows_.empty())
        return;
    if (observer_.caret_restarted)
        observer_.caret_restarted();
}

}  // namespace zephrin::markdown_preview
