#pragma once

// One row of the preview as an element: its shown text laid out at the list's width, with the
// decorations of its kind and containers (quote bars, list markers, task boxes, code and table
// backgrounds), the selection, the caret and the input method's composition underline. What it
// drew is kept in the view's row paints, from which clicks and the input method are answered.
//
// Every size of a row derives from the body text size (the zoom's base size × 0.875): the
// columns of its containers, its side padding, the inset of code, so a zoom scales the whole
// document alike.

#include <memory>
#include <string_view>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/element/text.h"
#include "markdown_preview/images.h"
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

// The row's text shaped and placed across `width` (its text area), without a window position:
// for a row that was not drawn.
RowTextLayout layout_row_text(const RowTextInput& input, const RowStyle& style, float width);

struct RowContext {
    gui::Entity<PreviewView> entity;
    std::shared_ptr<RowPaints> paints;
    std::shared_ptr<RowStyle> style;
    bool focused{false};
    bool caret_visible{true};
    // The caret's row scrolls the list to the caret when drawn, with a line of room above and
    // below unless the pointer drags.
    bool reveal{false};
    bool reveal_margin{true};
    gui::ListState list;
    std::shared_ptr<ImageStore> images;
    std::optional<std::filesystem::path> folder;
};

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window& window,
                           gui::App& app);

}  // namespace zephrin::markdown_preview
