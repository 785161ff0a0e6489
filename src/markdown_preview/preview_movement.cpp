#include <algorithm>

#include "markdown_preview/preview.h"

// The caret's moves over what the rows show (by character, word, visual line, page and edge),
// and the deletions that reach as far as a move would.

namespace zephrin::markdown_preview {

size_t MarkdownPreview::char_target(size_t offset, Direction direction) const {
    const bool forward = direction == Direction::Forward;
    if (rows_.empty())
        return offset;
    const size_t ri = row_index(offset);
    const MarkdownRow& R = row_ref(ri);
    VisibleText v =
        row_visible_text(R, std::string_view(text_).substr(R.start, R.end - R.start), offset);
    size_t n = offset_to_visible(R, v, offset);
    size_t target = offset;
    if (!forward) {
        // Just after a list item's hidden marker, a step back goes into the marker, where the
        // caret may stand (and shows the marker's source).
        const RowPrefix* item = nullptr;
        for (auto it = R.prefixes.rbegin(); it != R.prefixes.rend(); ++it)
            if (it->kind != PrefixKind::Quote) {
                item = &*it;
                break;
            }
        if (item && item->kind == PrefixKind::ListItem && item->first_line)
            for (const Range& h : R.hidden)
                if (h.start <= item->start && item->start < h.end) {
                    if (offset == h.end && offset > 0)
                        return snap_offset(prev_grapheme_boundary(text_, offset));
                    break;
                }
    }
    // A table's delimiter row shows nothing to stand in: steps across rows pass over it.
    auto neighbour = [&](size_t from, bool later) -> std::optional<size_t> {
        size_t k = from;
        while (later ? k + 1 < rows_.size() : k > 0) {
            k = later ? k + 1 : k - 1;
            if (!rows_[k].is(RowKindTag::TableDelimiter))
                return k;
        }
        return std::nullopt;
    };
    if (forward) {
        if (n < v.text.size()) {
            target = visible_to_offset(R, v, next_grapheme_boundary(v.text, n), Affinity::Upstream);
            if (target <= offset)
                target = snap_offset(next_grapheme_boundary(text_, offset));
        } else if (auto k = neighbour(ri, true)) {
            const MarkdownRow& next = row_ref(*k);
            VisibleText nv = row_visible_text(
                next, std::string_view(text_).substr(next.start, next.end - next.start),
                std::nullopt);
            target = visible_to_offset(next, nv, 0, Affinity::Downstream);
        }
    } else {
        if (n > 0) {
            target =
                visible_to_offset(R, v, prev_grapheme_boundary(v.text, n), Affinity::Downstream);
            if (target >= offset)
                target = snap_offset(prev_grapheme_boundary(text_, offset));
        } else if (auto k = neighbour(ri, false)) {
            target = row_ref(*k).end;
        }
    }
    return snap_offset(target);
}

void MarkdownPreview::move_horizontally(Direction direction, Selecting selecting) {
    const bool forward = direction == Direction::Forward;
    const bool extend = selecting == Selecting::Yes;
    if (rows_.empty())
        return;
    Range sel = selection();
    if (!extend && !sel.empty()) {
        size_t t = forward ? sel.end : sel.start;
        set_selection(t, t);
        return;
    }
    size_t target = char_target(head_, direction);
    set_selection(extend ? anchor_ : target, target);
}

size_t MarkdownPreview::word_target(Direction direction) const {
    const bool forward = direction == Direction::Forward;
    if (rows_.empty())
        return head_;
    const MarkdownRow& R = row_ref(row_index(head_));
    // Words are found in the row as it reads with all its markup hidden, so the markup around
    // a word is passed (forward) or kept after the caret (backward) as one with the word.
    VisibleText v =
        row_visible_text(R, std::string_view(text_).substr(R.start, R.end - R.start), std::nullopt);
    const size_t d = offset_to_visible(R, v, head_);
    if (forward ? d >= v.text.size() : d == 0)
        return char_target(head_, direction);
    const std::vector<Range> words = word_segments(v.text);
    size_t e = forward ? v.text.size() : 0;
    if (forward) {
        for (const Range& w : words)
            if (w.end > d) {
                e = w.end;
                break;
            }
    } else {
        for (const Range& w : words)
            if (w.start < d)
                e = w.start;
    }
    // Forward, the markup closing the word is passed; backward, the markup opening it stays
    // after the caret.
    return snap_offset(
        visible_to_offset(R, v, e, forward ? Affinity::Downstream : Affinity::Upstream));
}

void MarkdownPreview::move_by_word(Direction direction, Selecting selecting) {
    const bool extend = selecting == Selecting::Yes;
    if (rows_.empty())
        return;
    size_t target = word_target(direction);
    set_selection(extend ? anchor_ : target, target);
}

void MarkdownPreview::move_by_page(Direction direction, Selecting selecting, float viewport_height,
                                   float line_height) {
    const bool down = direction == Direction::Forward;
    const bool extend = selecting == Selecting::Yes;
    if (rows_.empty())
        return;
    long steps = 1;
    if (line_height > 0 && viewport_height > 0)
        steps = std::max(static_cast<long>(viewport_height / line_height) - 2, 1L);
    Range sel = selection();
    if (!extend && !sel.empty()) {
        size_t from = down ? sel.end : sel.start;
        set_selection(from, from);
    }
    move_vertically(down ? steps : -steps, selecting);
}

void MarkdownPreview::delete_to(size_t target) {
    apply(rules::range_delete(text_rows(), selection(), head_, target));
}

void MarkdownPreview::delete_by_word(Direction direction) {
    if (rows_.empty())
        return;
    size_t target = word_target(direction);
    if (target != head_ || !selection().empty())
        delete_to(target);
}

void MarkdownPreview::delete_to_line_edge(Edge edge) {
    if (rows_.empty())
        return;
    size_t target = line_edge_target(edge);
    if (target != head_ || !selection().empty())
        delete_to(target);
    else if (edge == Edge::End)
        delete_forward();
    else
        delete_backward();
}

size_t MarkdownPreview::column_target(size_t r, size_t column) const {
    const MarkdownRow& T = row_ref(r);
    VisibleText v =
        row_visible_text(T, std::string_view(text_).substr(T.start, T.end - T.start), std::nullopt);
    size_t index = std::min(column, v.text.size());
    while (index > 0 && !on_char_boundary(v.text, index))
        --index;
    return visible_to_offset(T, v, index, Affinity::Downstream);
}

std::optional<CaretPlace> MarkdownPreview::visual_step(CaretPlace from, int direction,
                                                       float goal) const {
    if (!geometry_)
        return std::nullopt;
    const size_t r = row_index(from.offset);
    auto here = geometry_->locate(r, from.offset, from.affinity);
    if (!here)
        return std::nullopt;
    // The next visual line of the same cell; a table row's other cells lie beside it, not
    // above or below.
    const long j = static_cast<long>(here->line) + direction;
    if (j >= 0 && j < static_cast<long>(geometry_->line_count(r)) &&
        geometry_->line_cell(r, static_cast<size_t>(j)) == here->cell)
        return geometry_->offset_at(r, static_cast<size_t>(j), goal);
    long q = static_cast<long>(r);
    do
        q += direction;
    while (q >= 0 && q < static_cast<long>(rows_.size()) &&
           rows_[static_cast<size_t>(q)].is(RowKindTag::TableDelimiter));
    if (q < 0)
        return CaretPlace{0, Affinity::Downstream};
    if (q >= static_cast<long>(rows_.size()))
        return CaretPlace{text_.size(), Affinity::Downstream};
    auto line =
        geometry_->edge_line(static_cast<size_t>(q), goal, direction < 0 ? Edge::End : Edge::Start);
    if (!line)
        return std::nullopt;
    return geometry_->offset_at(static_cast<size_t>(q), *line, goal);
}

void MarkdownPreview::move_vertically(long delta, Selecting selecting) {
    const bool extend = selecting == Selecting::Yes;
    if (rows_.empty())
        return;
    // Up and Down with a selection only collapse it to the end in their direction.
    if (Range sel = selection(); !extend && !sel.empty() && (delta == 1 || delta == -1)) {
        size_t t = delta < 0 ? sel.start : sel.end;
        set_selection(t, t);
        return;
    }
    const int direction = delta < 0 ? -1 : 1;
    CaretPlace head{head_, affinity_};
    std::optional<float> goal = goal_x_;
    std::optional<size_t> column = goal_column_;
    for (long step = 0; step < std::abs(delta); ++step) {
        // Over the visual lines of rows as they are drawn, keeping the x the moves began at.
        if (geometry_) {
            if (!goal)
                if (auto here =
                        geometry_->locate(row_index(head.offset), head.offset, head.affinity))
                    goal = here->x;
            if (goal)
                if (auto next = visual_step(head, direction, *goal)) {
                    head = {snap_offset(next->offset), next->affinity};
                    continue;
                }
        }
        // Rows that cannot be laid out: a row at a time, at the same count of shown bytes,
        // passing over a table's delimiter row.
        const size_t ri = row_index(head.offset);
        if (!column)
            column = visible_before(row_ref(ri), head.offset);
        long target_row = static_cast<long>(ri);
        do
            target_row += direction;
        while (target_row >= 0 && target_row < static_cast<long>(rows_.size()) &&
               rows_[static_cast<size_t>(target_row)].is(RowKindTag::TableDelimiter));
        if (target_row < 0) {
            head = {0, Affinity::Downstream};
            break;
        }
        if (target_row >= static_cast<long>(rows_.size())) {
            head = {text_.size(), Affinity::Downstream};
            break;
        }
        head = {snap_offset(column_target(static_cast<size_t>(target_row), *column)),
                Affinity::Downstream};
    }
    head.offset = snap_offset(head.offset);
    editor_.start_new_undo_step();
    set_selection(extend ? anchor_ : head.offset, head.offset, head.affinity);
    goal_x_ = goal;
    goal_column_ = column;
}

size_t MarkdownPreview::line_edge_target(Edge edge) const {
    const bool end = edge == Edge::End;
    if (rows_.empty())
        return head_;
    const size_t r = row_index(head_);
    const MarkdownRow& R = row_ref(r);
    // Home and End work on the visual line the caret is drawn on, where the row was drawn.
    if (geometry_)
        if (auto here = geometry_->locate(r, head_, affinity_))
            if (auto span = geometry_->line_span(r, here->line)) {
                size_t target = end ? span->end : span->start;
                if (!end)
                    for (const Range& h : R.hidden)
                        if (h.start == target)
                            target = h.end;
                return snap_offset(target);
            }
    size_t target;
    if (end) {
        target = line_end(head_);
    } else {
        target = line_start_of(head_);
        for (const Range& h : R.hidden)
            if (h.start == target)
                target = h.end;
    }
    return snap_offset(target);
}

void MarkdownPreview::move_to_line_edge(Edge edge, Selecting selecting) {
    const bool extend = selecting == Selecting::Yes;
    if (rows_.empty())
        return;
    size_t target = line_edge_target(edge);
    // The end of a wrapped line is also where the next one starts: the caret keeps to the end
    // of this one.
    Affinity affinity = Affinity::Downstream;
    if (edge == Edge::End && geometry_) {
        const size_t r = row_index(head_);
        if (auto here = geometry_->locate(r, head_, affinity_);
            here && here->line + 1 < geometry_->line_count(r) &&
            geometry_->line_cell(r, here->line + 1) == here->cell)
            affinity = Affinity::Upstream;
    }
    set_selection(extend ? anchor_ : target, target, affinity);
}

void MarkdownPreview::move_to_document_edge(Edge edge, Selecting selecting) {
    const bool extend = selecting == Selecting::Yes;
    size_t target = snap_offset(edge == Edge::End ? text_.size() : 0);
    set_selection(extend ? anchor_ : target, target);
}

void MarkdownPreview::select_all() {
    set_selection(0, text_.size());
}

}  // namespace zephrin::markdown_preview
