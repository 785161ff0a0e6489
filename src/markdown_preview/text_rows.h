#pragma once

// TextRows: a text and its rows, as the editing rules and the caret read them. It owns neither:
// the preview hands one out over its own copy for the length of a call. Reading a row settles
// its offsets (see `MarkdownRow::lag`), which changes nothing the row shows, so a rule reading
// rows through it stays a function of the text, the rows and its arguments.

#include <optional>
#include <string_view>
#include <vector>

#include "markdown_preview/rows.h"

namespace zephrin::markdown_preview {

class TextRows {
public:
    TextRows(std::string_view text, std::vector<MarkdownRow>& rows) : text_(text), rows_(&rows) {}

    std::string_view text() const { return text_; }
    size_t size() const { return rows_->size(); }
    bool empty() const { return rows_->empty(); }
    // One row, settled.
    const MarkdownRow& row(size_t index) const {
        (*rows_)[index].settle();
        return (*rows_)[index];
    }
    // The index of the row holding `offset`: only the rows' starts are read, and those an edit
    // keeps exact.
    size_t row_of(size_t offset) const { return row_at(*rows_, offset); }
    // The rows as they stand, offsets inside them possibly not settled: for their kinds and
    // ranges only.
    const std::vector<MarkdownRow>& unsettled() const { return *rows_; }

    // The start of the source line holding `offset`, and its end before the line break.
    size_t line_start(size_t offset) const;
    size_t line_end(size_t offset) const;
    // The source of a row.
    std::string_view source(const MarkdownRow& row) const {
        return text_.substr(row.start, row.end - row.start);
    }
    // What `row` shows, the markers at `caret` kept.
    VisibleText visible(const MarkdownRow& row, std::optional<size_t> caret) const {
        return row_visible_text(row, source(row), caret);
    }

private:
    std::string_view text_;
    std::vector<MarkdownRow>* rows_;
};

// Whether `offset` starts a UTF-8 character (or is the text's end).
inline bool on_char_boundary(std::string_view text, size_t offset) {
    return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Where the caret may stand nearest `offset`: on a character's start, out of hidden text (to its
// end), inside a table row only in a cell (between cells at the end of the left one), and on a
// list item's first line also inside its hidden marker.
size_t snap_offset(const TextRows& rows, size_t offset);

}  // namespace zephrin::markdown_preview
