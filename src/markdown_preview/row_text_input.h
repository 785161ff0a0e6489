#pragma once

// What a row of the preview shows and how, before any of it is laid out: its visible text with
// the highlights of its spans, code and find matches, its font by kind, the columns its
// containers take left of the text, and its table cells. Built for every draw of a row and for
// every geometry question about a row that was not drawn.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element/text.h"
#include "markdown_preview/row_layout.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

// The bullet of a list item `depth` lists deep: a filled circle, an open one, a square, round
// again.
std::string_view bullet_glyph(size_t depth);

// The column a container takes left of a row's text, from the body size: a quote 1 × body, a
// bullet or task 1.25 × body, a number (0.6 × its list's marker width + 0.6) × body.
float prefix_column_width(const RowPrefix& prefix, float body);

// One container's column beside a row: its left edge from the row's padding, its width, and
// what it shows there.
struct PrefixColumn {
    enum class Shows : uint8_t { QuoteBar, Nothing, Bullet, Number, TaskBox };
    Shows shows{Shows::Nothing};
    float x{0};
    float width{0};
    std::string text;  // the bullet glyph or the number with its delimiter
    bool checked{false};
    size_t offset{0};  // a task's check character
};

// A row's styled input: what it shows, how, and where its text area lies. Built for every draw
// of a row and for every geometry question about a row that was not drawn.
struct RowTextInput {
    VisibleText visible;  // the shown text and the source it leaves out
    std::vector<gui::Highlight> highlights;
    gui::TextStyle style;
    std::vector<CellSpec> cells;  // one per table column; empty for other rows
    float body{0};
    float font_size{0};
    float line_height{0};
    float cell_padding{0};
    // The text area: its left edge from the row's left, its right inset, and its width across
    // the list's last width.
    float text_left{0};
    float text_right{0};
    float text_width{0};
    float pad_y{0};
    // A code block's inset inside its box on either side; a table's border.
    float inset{0};
    std::vector<PrefixColumn> columns;
    bool code{false};
    bool rule{false};
    bool table{false};
    bool table_header{false};
    bool table_last{false};
    bool empty_delimiter{false};  // a table's delimiter line without the caret: nothing shows
    std::optional<bool> task;     // the innermost item's box: ticked or not
};

// The row input of row `index` for the model's current selection, at the body size of `style`
// across the list width it gives.
RowTextInput row_text_input(const MarkdownPreview& model, size_t index, const RowStyle& style);

}  // namespace zephrin::markdown_preview
