#pragma once

// What a key does to the markdown's text in the preview, as pure functions: each reads the text
// and its rows (through `TextRows`), the selection and the caret it is given, and answers with at
// most one replacement of the text and where the caret goes after it. The preview applies the
// answer to the document's editor; nothing here holds state or knows of a window.
//
// The rules: typed text in a table cell escapes its pipes and keeps the cells' borders; the third
// backtick closes a code fence; Enter continues a list, a quote or a code block's indentation and
// ends an empty item; Backspace and Delete take hidden markup with them where it would otherwise
// stay behind; Tab nests list items, steps through table cells and indents code.

#include <optional>
#include <string>
#include <string_view>

#include "markdown_preview/directions.h"
#include "markdown_preview/rows.h"
#include "markdown_preview/text_rows.h"

namespace zephrin::markdown_preview {

// One replacement of the text and where the caret stands after it.
struct Edit {
    Range range;
    std::string text;
    size_t caret{0};
    friend bool operator==(const Edit&, const Edit&) = default;
};

// What a key does: one replacement, or the caret placed elsewhere with the text as it was, or
// (neither) nothing.
struct KeyEffect {
    std::optional<Edit> edit;
    std::optional<size_t> caret;
};

// The text a new line needs to stay inside the same quotes at the same indentation: every
// character that is neither white space nor ">" becomes a space.
std::string continuation_prefix(std::string_view text);

// "\r\n" and lone "\r" as "\n": a pasted or typed line break is always the document's own.
std::string normalize_breaks(std::string_view text);

namespace rules {

// Text typed (or pasted, or deleted with "") over `target`. Inside a table a line break becomes a
// space, a pipe is escaped, and the pipes between the cells `target` spans stay.
std::optional<Edit> typing(const TextRows& doc, Range target, std::string_view input);

// A backtick typed at the end of a line holding two (after its quote or list markers and
// indentation), outside code and tables: the fence's closing line follows under the same prefix.
// None when the rule does not apply.
std::optional<Edit> closing_fence(const TextRows& doc, Range target, std::string_view input);

// Backspace: the selection goes; just after a line's hidden markup, a list item unnests or loses
// its marker, a quote its marker, else the line joins the one before; else one shown character
// (a grapheme) goes.
std::optional<Edit> backspace(const TextRows& doc, Range selection, size_t head);

// Delete: the selection goes; at a row's end the next row joins this one, its hidden lead-in
// going with the line break; else one shown character.
std::optional<Edit> forward_delete(const TextRows& doc, Range selection, size_t head);

// Deleting at a table cell's edge: none when `head` is not at that edge of a cell. At the edge
// nothing is deleted, except that Backspace at the start of an empty body row removes the row.
std::optional<KeyEffect> cell_edge_delete(const TextRows& doc, size_t head, Direction direction);

// Deletes the selection, or the text between `head` and `target`, never across a table cell.
std::optional<Edit> range_delete(const TextRows& doc, Range selection, size_t head, size_t target);

// Moves the lines of `item` by `delta` columns (spaces added at the item's column, or spaces
// before it removed), the caret following its text.
std::optional<Edit> line_shift(const TextRows& doc, const RowPrefix& item, long long delta,
                               size_t head);

// Tab: to the next cell in a table (a new row after the last), nests a list item under the
// sibling before it, indents code by four spaces.
KeyEffect tab(const TextRows& doc, Range selection, size_t head);

// Shift-Tab: to the cell before in a table, unnests a list item, removes up to four spaces of a
// code line's indentation.
KeyEffect shift_tab(const TextRows& doc, size_t head);

// The cell after (or before) the one holding `head`: forward past the row's last cell to the
// next body row's first, or a new row when there is none.
KeyEffect cell_step(const TextRows& doc, size_t head, Direction direction);

// An empty row inserted after table row `row` (after the delimiter row for the header), the
// caret in its cell `column`.
std::optional<Edit> new_table_row(const TextRows& doc, size_t row, size_t column);

// Enter: a new table row in a table; on an empty item or quote line, the item unnests or the
// list (or quote) ends; else a line break followed by the line's markers, the next number for an
// ordered item, an open box for a task, a code line's indentation.
std::optional<Edit> enter(const TextRows& doc, Range selection, size_t head);

// A task's box at `offset` ticked or cleared.
Edit task_toggle(const TextRows& doc, size_t offset, size_t head);

}  // namespace rules

}  // namespace zephrin::markdown_preview
