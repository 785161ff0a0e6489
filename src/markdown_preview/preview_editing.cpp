#include <algorithm>

#include "markdown_preview/preview.h"

// The model's edits: each asks the editing rules (editing_rules.h) what a key does and applies
// the answer as one replacement in the document's editor; the composition of an input method,
// the clipboard and undo are kept here.

namespace zephrin::markdown_preview {

void MarkdownPreview::apply(const std::optional<Edit>& edit) {
    if (edit)
        replace_range(edit->range.start, edit->range.end, edit->text, edit->caret);
}

void MarkdownPreview::apply(const KeyEffect& effect) {
    if (effect.edit)
        apply(effect.edit);
    else if (effect.caret)
        set_selection(*effect.caret, *effect.caret);
}

void MarkdownPreview::replace_range(size_t start, size_t end, std::string_view replacement,
                                    size_t caret) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    const bool line_break =
        replacement.find('\n') != std::string_view::npos ||
        std::string_view(text_).substr(start, end - start).find('\n') != std::string_view::npos;
    if (line_break)
        editor_.start_new_undo_step();
    editor_.replace({start, end}, replacement);
    on_document_changed();
    // Even when a read-only editor changed nothing the caret goes where the edit would have put
    // it, so typing into a read-only document still moves through it.
    anchor_ = head_ = snap_offset(caret);
    affinity_ = Affinity::Downstream;
    goal_x_.reset();
    goal_column_.reset();
    marked_range_.reset();
    restart_caret();
}

void MarkdownPreview::insert_text(size_t start, size_t end, std::string_view input) {
    apply(rules::typing(text_rows(), {start, end}, input));
}

void MarkdownPreview::type_text(std::string_view input) {
    commit_text(std::nullopt, input);
}

Range MarkdownPreview::input_target(std::optional<Range> range) const {
    if (!range)
        return marked_range_ ? *marked_range_ : selection();
    const size_t a = std::min(range->start, text_.size()), b = std::min(range->end, text_.size());
    return {std::min(a, b), std::max(a, b)};
}

void MarkdownPreview::commit_text(std::optional<Range> range, std::string_view input) {
    const Range target = input_target(range);
    // Over a composition a backtick is committed as it is.
    std::optional<Edit> fence;
    if (!marked_range_)
        fence = rules::closing_fence(text_rows(), target, input);
    if (fence)
        apply(fence);
    else
        insert_text(target.start, target.end, input);
    // A commit ends the composition, whatever it changed.
    marked_range_.reset();
}

size_t MarkdownPreview::set_marked_text(std::string_view input, std::optional<Range> range) {
    const Range target = input_target(range);
    const std::string typed = normalize_breaks(input);
    insert_text(target.start, target.end, typed);
    // Up to where the insertion left the caret: in a table cell that is past the escapes the
    // text gained, so the marked range covers what the document now holds.
    if (!typed.empty())
        marked_range_ = Range{target.start, std::max(target.start, head_)};
    else
        marked_range_.reset();
    return target.start;
}

void MarkdownPreview::select_in_composition(size_t anchor, size_t head) {
    auto boundary = [&](size_t o) {
        o = std::min(o, text_.size());
        while (o > 0 && o < text_.size() && (static_cast<unsigned char>(text_[o]) & 0xC0) == 0x80)
            --o;
        return o;
    };
    anchor_ = boundary(anchor);
    head_ = boundary(head);
    affinity_ = Affinity::Downstream;
    goal_x_.reset();
    goal_column_.reset();
}

size_t MarkdownPreview::line_start_of(size_t offset) const {
    return text_rows().line_start(offset);
}

size_t MarkdownPreview::line_end(size_t offset) const {
    return text_rows().line_end(offset);
}

size_t MarkdownPreview::visible_before(const MarkdownRow& row, size_t offset) const {
    VisibleText v = row_visible_text(
        row, std::string_view(text_).substr(row.start, row.end - row.start), head_);
    return offset_to_visible(row, v, offset);
}

void MarkdownPreview::delete_backward() {
    apply(rules::backspace(text_rows(), selection(), head_));
}

void MarkdownPreview::delete_forward() {
    apply(rules::forward_delete(text_rows(), selection(), head_));
}

bool MarkdownPreview::delete_at_cell_edge(Direction direction) {
    const std::optional<KeyEffect> effect = rules::cell_edge_delete(text_rows(), head_, direction);
    if (!effect)
        return false;
    apply(*effect);
    return true;
}

std::string MarkdownPreview::copy() const {
    Range sel = selection();
    return text_.substr(sel.start, sel.length());
}

std::string MarkdownPreview::cut() {
    std::string out = copy();
    Range sel = selection();
    if (!sel.empty())
        insert_text(sel.start, sel.end, "");
    return out;
}

void MarkdownPreview::paste(std::string_view clipboard) {
    Range sel = selection();
    insert_text(sel.start, sel.end, normalize_breaks(clipboard));
}

void MarkdownPreview::indent() {
    apply(rules::tab(text_rows(), selection(), head_));
}

void MarkdownPreview::outdent() {
    apply(rules::shift_tab(text_rows(), head_));
}

void MarkdownPreview::move_to_adjacent_cell(Direction direction) {
    apply(rules::cell_step(text_rows(), head_, direction));
}

void MarkdownPreview::insert_table_row(size_t row, size_t column) {
    apply(rules::new_table_row(text_rows(), row, column));
}

void MarkdownPreview::shift_lines(const RowPrefix& item, long long delta) {
    apply(rules::line_shift(text_rows(), item, delta, head_));
}

void MarkdownPreview::newline() {
    apply(rules::enter(text_rows(), selection(), head_));
}

void MarkdownPreview::toggle_task(size_t offset) {
    const size_t keep_anchor = anchor_;
    apply(rules::task_toggle(text_rows(), offset, head_));
    // The flip keeps the text's length, so the selection stays as it was.
    anchor_ = snap_offset(keep_anchor);
}

void MarkdownPreview::undo_redo(bool redo) {
    if (redo)
        editor_.redo();
    else
        editor_.undo();
    on_document_changed();
    anchor_ = head_ = snap_offset(editor_.head());
    marked_range_.reset();
    restart_caret();
}

}  // namespace zephrin::markdown_preview
