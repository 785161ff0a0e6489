// Selection granularities (double and triple clicks, drags) and movement by display rows.

#include "components/input/input_state.h"
#include "components/input/text_boundaries.h"
#include "gui/text/text_system.h"

namespace zephrin::components {

namespace {

// Word and Space grow into runs on a double click; LineBreak and Other stay a single character.
enum class CharClass { Word, Space, LineBreak, Other };

// Only ASCII letters, digits and the underscore count as Word. An accented letter is Other, so a
// double click on the "c" of "café" selects "caf".
CharClass classify(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
        return CharClass::Word;
    if (c == '\n' || c == '\r')
        return CharClass::LineBreak;
    if (c == ' ' || c == '\t' || c == 0x0B || c == 0x0C || (c >= 0x80 && is_white_space(c)))
        return CharClass::Space;
    return CharClass::Other;
}

// Counted in characters for each direction, not bytes. It bounds the scan on a huge unbroken run:
// at most 128 + 1 + 128 characters are taken before snapping.
constexpr int kWordReach = 128;

}  // namespace

// Granularity 1 or less gives an empty range (a caret), 2 a run of one class, 3 a line, and
// anything higher the whole text. Offsets past the end are clamped first, and one inside a
// character is moved to a boundary before any character is read.
ByteRange selection_range_at(const Rope& text, size_t offset, int granularity) {
    size_t len = text.len();
    offset = text.clamp_to_char_boundary(std::min(offset, len));
    if (granularity <= 1) {
        size_t at = snap_to_grapheme(text, offset, false);
        return {at, at};
    }
    if (granularity == 2) {
        size_t at = offset;
        // No character follows the end of the text, so the last one is used: offset 7 in "foo bar"
        // selects 4 to 7.
        if (at == len && len > 0)
            at = text.prev_char_boundary(len);
        if (len == 0)
            return {0, 0};
        CharClass cls = classify(text.char_at(at));
        size_t start = at, end = text.next_char_boundary(at);
        if (cls == CharClass::Word || cls == CharClass::Space) {
            for (int k = 0; k < kWordReach && start > 0; ++k) {
                size_t prev = text.prev_char_boundary(start);
                if (classify(text.char_at(prev)) != cls)
                    break;
                start = prev;
            }
            for (int k = 0; k < kWordReach && end < len; ++k) {
                if (classify(text.char_at(end)) != cls)
                    break;
                end = text.next_char_boundary(end);
            }
        }
        // The ends snap outwards, so a grapheme cluster is taken whole rather than split.
        return {snap_to_grapheme(text, start, false), snap_to_grapheme(text, end, true)};
    }
    if (granularity == 3) {
        size_t line = text.line_of_offset(offset);
        // Ends where the next line starts, so the line break is included: in "ab\ncd", offset 1
        // gives 0 to 3. The last line ends with the text.
        size_t end = line + 1 < text.line_count() ? text.line_start(line + 1) : len;
        return {text.line_start(line), end};
    }
    return {0, len};
}

// Word and line drags select the union of the anchor unit and the unit under the pointer, so the
// unit first clicked stays selected in either direction. Char drags are left entirely to select_to
// and skip the event below.
void InputState::extend_drag_selection(size_t offset, gui::Context<InputState>& cx) {
    switch (drag_selection.kind) {
        case DragSelectionKind::None:
            return;
        case DragSelectionKind::Char:
            select_to(offset, cx);
            return;
        case DragSelectionKind::All:
            selected_range_ = {0, text_.len()};
            selection_reversed_ = false;
            break;
        case DragSelectionKind::Word:
        case DragSelectionKind::Line: {
            ByteRange at;
            bool in_atomic = false;
            if (drag_selection.kind == DragSelectionKind::Word) {
                // An atomic range takes precedence over the word inside it. Both ends count as
                // hits, and where two ranges touch, the earlier in the list wins.
                for (const auto& a : atomic_ranges_) {
                    if (a.start <= offset && offset <= a.end) {
                        at = a;
                        in_atomic = true;
                        break;
                    }
                }
            }
            if (!in_atomic)
                at = selection_range_at(text_, offset,
                                        drag_selection.kind == DragSelectionKind::Word ? 2 : 3);
            ByteRange anchor = drag_selection.anchor;
            // With anchor 4 to 7, a pointer over 0 to 3 gives 0 to 7 reversed, and one over 8 to
            // 11 gives 4 to 11 forward.
            selected_range_ = {std::min(anchor.start, at.start), std::max(anchor.end, at.end)};
            selection_reversed_ = at.start < anchor.start;
            break;
        }
    }
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

// Moves the caret by display rows, keeping its horizontal position. It needs an earlier layout and
// does nothing to the caret without one.
void InputState::move_vertically(long delta, gui::TextSystem& text_system,
                                 gui::Context<InputState>& cx) {
    if (!is_multi_line())
        return;
    if (!cursor_x_)
        update_cursor_x();
    if (!last_layout_)
        return;
    // Copied before move_to and written back after it, so passing through a short row does not
    // lose the column.
    std::optional<float> kept_x = cursor_x_;
    const TextWrapper& w = wrapper_;
    size_t total = std::max<size_t>(1, w.total_rows());
    long r = static_cast<long>(w.row_for_offset(head()).row);
    // Signed arithmetic lets a move above the top stop at row 0: row 1 with delta -3 gives -2,
    // then 0.
    auto target = static_cast<size_t>(std::max(0L, r + delta));
    if (delta > 0 && target < total) {
        size_t line = w.line_for_row(target);
        // True when the line found has no display rows at the target. Going down, the caret skips
        // to the next line that has some; if none follows, the target stays.
        if (target >= w.line_first_row(line) + w.line_row_count(line)) {
            for (size_t l = line + 1; l < text_.line_count(); ++l) {
                if (w.line_row_count(l) > 0) {
                    target = w.line_first_row(l);
                    break;
                }
            }
        }
    }
    // Past the last row is the last row.
    target = std::min(target, total - 1);
    size_t offset;
    if (!kept_x) {
        offset = w.row_start(target).first;
    } else {
        float x = *kept_x;
        size_t line = w.line_for_row(target);
        size_t first = w.line_first_row(line);
        size_t rows = std::max<size_t>(1, w.line_row_count(line));
        // The row's index within its line. The comparison guards the unsigned subtraction, which
        // would wrap if target were below first.
        size_t k = std::min(rows - 1, target > first ? target - first : 0);
        ByteRange row = w.row_range(line, k);
        size_t ls = text_.line_start(line);
        std::optional<size_t> found;
        // A painted row already has a shaped layout to query. Its index counts from first_row,
        // since painting may begin partway through a wrapped line. Offsets found here are relative
        // to the line's start.
        for (const PaintedLine& pl : last_layout_->lines) {
            if (pl.line != line)
                continue;
            for (size_t i = 0; i < pl.rows.size(); ++i) {
                if (pl.first_row + i == k && pl.rows[i].layout)
                    found = pl.rows[i].start + pl.rows[i].layout->closest_index_for_x(x);
            }
        }
        // The target row was not painted, for instance because it is scrolled out of view, so its
        // text is shaped just for this lookup.
        if (!found) {
            std::string s = text_.substr(ls + row.start, ls + row.end);
            gui::TextRun run;
            run.len = s.size();
            run.font = w.font();
            auto shaped = text_system.shape_line(s, w.font_size(), std::span(&run, 1));
            found = row.start + shaped->closest_index_for_x(x);
        }
        offset = ls + *found;
        // At a soft wrap, the end of one row is the start of the next. With one-byte characters
        // and rows 0 to 10 and 10 to 18, a hit at 10 on the first row steps back to 9, or the
        // caret would land a row too low.
        if (*found >= row.end && k + 1 < rows && offset > 0)
            offset = grapheme_boundary(text_, offset, false);
        offset = text_.clamp_to_char_boundary(offset);
        if (offset != 0 && offset != text_.len())
            offset = snap_to_grapheme(text_, offset, false);
    }
    move_to(offset, delta < 0 ? ScrollDirection::Up : ScrollDirection::Down, cx);
    cursor_x_ = kept_x;
    cx.notify();
}

// Uses a plain move to find the destination, then rebuilds the selection. The anchor must be read
// first because that move collapses the selection.
void InputState::select_vertically(long delta, gui::TextSystem& text_system,
                                   gui::Context<InputState>& cx) {
    size_t from = anchor();
    move_vertically(delta, text_system, cx);
    size_t to = head();
    std::optional<float> kept_x = cursor_x_;
    move_to(from, ScrollDirection::Any, cx);
    select_to(to, cx);
    // A word or line drag that continues after the key press extends from the new selection, not
    // from the unit first clicked.
    if (drag_selection.kind == DragSelectionKind::Word ||
        drag_selection.kind == DragSelectionKind::Line)
        drag_selection.anchor = selected_range_;
    // Repeated presses keep the column the first one started from.
    cursor_x_ = kept_x;
}

// Works on text lines, not display rows: on a wrapped line it goes back past the soft wraps to the
// line's first byte. A single-line input counts as one line.
size_t InputState::start_of_line() const {
    if (!is_multi_line())
        return 0;
    size_t line = text_.line_of_offset(head());
    return line < text_.line_count() ? text_.line_start(line) : text_.len();
}

size_t InputState::end_of_line() const {
    if (!is_multi_line())
        return text_.len();
    return text_.line_end(text_.line_of_offset(head()));
}

}  // namespace zephrin::components
