#pragma once

// RowTextLayout: a preview row's shown text as it is (or would be) drawn, cell by cell, and the
// geometry questions pointer and keyboard code ask of it: where an offset is drawn, which offset
// lies under an x on a visual line, which cell is nearest an x. Every offset here is a display
// offset, a byte of the row's shown text; every x is from the row's text left edge.
//
// A row the list drew in its last frame keeps its layout (with the window position it was painted
// at) in the view's row paints; any other row is laid out on demand with `layout_row_text`, so
// caret moves over rows out of view work on the same geometry they will be drawn with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/geometry.h"
#include "markdown_preview/rows.h"

namespace gui {
class TextLayout;
class TextSystem;
}  // namespace gui

namespace zephrin::markdown_preview {

// A cell's alignment: 0 left, 1 center, 2 right.
using CellAlign = uint8_t;

// How far a line `line_width` wide moves right in a cell text area `box_width` wide.
float cell_align_offset(CellAlign align, float box_width, float line_width);

// One cell's text (the whole text for a row that is not a table row), shaped at `width` and
// placed at `x`; its first byte is display offset `start` of the row.
struct CellLayout {
    std::shared_ptr<gui::TextLayout> text;
    size_t start{0};
    float x{0};
    float width{0};
    CellAlign align{0};
};

// One visual line of a row: the display offsets it covers (both ends count as on it), its cell,
// the index of its source line within the cell and that line's first byte, its top, and its
// left edge with the cell's alignment. `line_end`: it ends its source line (no wrap follows).
struct VisualLine {
    size_t start{0};
    size_t end{0};
    size_t cell{0};
    size_t line{0};
    size_t line_start{0};
    float y{0};
    float x{0};
    bool line_end{true};
};

struct RowTextLayout {
    std::string text;
    std::vector<CellLayout> cells;  // exactly one for a row that is not a table row
    // The window position of the text's top-left, set when painted; absent in a layout made on
    // demand.
    std::optional<gui::Point<>> origin;
    float line_height{0};

    // In cell order, then source line order, then wrap order.
    std::vector<VisualLine> visual_lines() const;
    // The visual line an offset is drawn on: at a wrap point the upper line's end `Upstream`,
    // the lower line's start `Downstream`.
    VisualLine line_of(size_t offset, Affinity affinity) const;
    // Where an offset is drawn: x from the row's text left, y from its top.
    gui::Point<> position_for_offset(size_t offset, Affinity affinity) const;
    // The offset nearest `x` on `line`, and whether it stays at that line's end (a wrap point
    // reached from the right).
    CaretPlace offset_for_x(const VisualLine& line, float x) const;
    // The cell whose text area is nearest `x` (ties keep the earlier cell).
    size_t nearest_cell(float x) const;
};

// A table cell to lay out: its bytes of the row's shown text, its share of the spare width, its
// natural width and its alignment.
struct CellSpec {
    Range range;
    float weight{1};
    float base_width{0};
    CellAlign align{0};
};

// Where each cell's text area lies (its left edge and width) across a row `width` wide: cells
// shrink together when the row is too narrow for their natural widths, and share what is left
// over by weight; a text area is never narrower than one pixel.
std::vector<std::pair<float, float>> cell_boxes(const std::vector<CellSpec>& cells, float width,
                                                float padding);

// Places already shaped cell texts across a row `width` wide (one text and no specs for a row
// that is not a table row) and wraps them there.
RowTextLayout place_row_text(std::string text, std::vector<std::shared_ptr<gui::TextLayout>> texts,
                             const std::vector<CellSpec>& cells, float padding, float width,
                             float line_height);

}  // namespace zephrin::markdown_preview
