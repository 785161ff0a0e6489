#pragma once

// One row of the preview as an element: its shown text laid out at the list's width, with the
// decorations of its kind and containers (quote bars, list markers, task boxes, code and table
// backgrounds), the selection, the caret and the input method's composition underline. What it
// drew is kept in the view's row paints, from which clicks and the input method are answered.

#include <memory>
#include <string_view>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "markdown_preview/images.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

// One table cell as the row lays it out: its bytes of the shown text, its share of the spare
// width, its natural width and its alignment (0 left, 1 center, 2 right).
struct CellSpec {
    Range range;
    float weight{1};
    float base_width{0};
    uint8_t align{0};
};

// Where each cell's text area lies (its left edge and width) across a row `width` wide: cells
// shrink together when the row is too narrow for their natural widths, and share what is left
// over by weight; a text area is never narrower than one pixel.
std::vector<std::pair<float, float>> cell_boxes(const std::vector<CellSpec>& cells, float width,
                                                float padding);

// The bullet of a list item `depth` lists deep: a filled circle, an open one, a square, round
// again.
std::string_view bullet_glyph(size_t depth);

struct RowContext {
    gui::Entity<PreviewView> entity;
    std::shared_ptr<RowPaints> paints;
    bool focused{false};
    bool caret_visible{true};
    // The caret's row scrolls the list to the caret when drawn, with a line of room above and
    // below unless the pointer drags.
    bool reveal{false};
    bool reveal_margin{true};
    gui::ListState list;
    std::shared_ptr<ImageStore> images;
    std::shared_ptr<ColumnWidthCache> column_widths;
    std::optional<std::filesystem::path> folder;
};

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window& window,
                           gui::App& app);

}  // namespace zephrin::markdown_preview
