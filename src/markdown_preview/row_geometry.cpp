/*
 * Answers caret movement questions about one row at a time: how many visual lines it has, which
 * line and x an offset falls on, and which offset lies at a given line and x. Each query calls
 * lay_out afresh, then works in positions of the row's visible text. Offsets are converted to
 * visible ones on the way in and back to the model's on the way out. Nothing is stored between
 * calls, so an answer reflects the model, style and paints as they are at that moment.
 */
#include <algorithm>

#include "markdown_preview/row_element.h"
#include "markdown_preview/view.h"
#include "markdown_preview/view_parts.h"

// The rows' visual lines for caret moves: a row as it was last drawn when it still shows the
// same text at the same size, else laid out for the question across the list's width.

namespace zephrin::markdown_preview {

namespace {

// Paints and style are dereferenced without a check, so both pointers must be non-null. The model
// is held by reference and must outlive this object.
class LaidOutGeometry final : public RowGeometry {
public:
    LaidOutGeometry(std::shared_ptr<RowPaints> paints, std::shared_ptr<RowStyle> style,
                    const MarkdownPreview& model)
        : paints_(std::move(paints)), style_(std::move(style)), model_(model) {}

    size_t line_count(size_t row) const override {
        auto laid = lay_out(row);
        return laid ? laid->lines.size() : 0;
    }
    std::optional<LinePlace> locate(size_t row, size_t offset, Affinity affinity) const override {
        auto laid = lay_out(row);
        if (!laid)
            return std::nullopt;
        const size_t index = offset_to_visible(model_.row(row), laid->visible, offset);
        const VisualLine line = laid->layout.line_of(index, affinity);
        size_t k = 0;
        // Start, cell and y are compared together because y restarts at the top in each table
        // cell, so side-by-side cells have lines at the same height. If no line matches, k stops
        // at the last one.
        while (k + 1 < laid->lines.size() &&
               !(laid->lines[k].start == line.start && laid->lines[k].cell == line.cell &&
                 laid->lines[k].y == line.y))
            ++k;
        // The x returned counts from the row's left edge, and edge_line and offset_at subtract
        // text_left again. With text_left 24, a caret 10 into the text gives 34, which maps back
        // to 10.
        return LinePlace{k, line.cell,
                         laid->text_left + laid->layout.position_for_offset(index, affinity).x};
    }
    std::optional<size_t> line_cell(size_t row, size_t line) const override {
        auto laid = lay_out(row);
        if (!laid || line >= laid->lines.size())
            return std::nullopt;
        return laid->lines[line].cell;
    }
    std::optional<size_t> edge_line(size_t row, float x, Edge edge) const override {
        auto laid = lay_out(row);
        if (!laid || laid->lines.empty())
            return std::nullopt;
        const size_t cell = laid->layout.nearest_cell(x - laid->text_left);
        std::optional<size_t> found;
        // Edge::End keeps overwriting and so ends on the cell's last line; otherwise the first
        // match stays. For lines in cells 0, 0, 1 and nearest cell 0, End gives 1 and the other
        // edge 0.
        for (size_t k = 0; k < laid->lines.size(); ++k)
            if (laid->lines[k].cell == cell && (edge == Edge::End || !found))
                found = k;
        return found.value_or(0);
    }
    std::optional<CaretPlace> offset_at(size_t row, size_t line, float x) const override {
        auto laid = lay_out(row);
        if (!laid || line >= laid->lines.size())
            return std::nullopt;
        const CaretPlace at = laid->layout.offset_for_x(laid->lines[line], x - laid->text_left);
        return CaretPlace{
            visible_to_offset(model_.row(row), laid->visible, at.offset, Affinity::Downstream),
            at.affinity};
    }
    std::optional<Range> line_span(size_t row, size_t line) const override {
        auto laid = lay_out(row);
        if (!laid || line >= laid->lines.size())
            return std::nullopt;
        const MarkdownRow& r = model_.row(row);
        return Range{
            visible_to_offset(r, laid->visible, laid->lines[line].start, Affinity::Downstream),
            visible_to_offset(r, laid->visible, laid->lines[line].end, Affinity::Upstream)};
    }

private:
    struct LaidOut {
        RowTextLayout layout;
        std::vector<VisualLine> lines;
        VisibleText visible;
        float text_left{0};
    };
    // An empty result means there is nothing to place a caret in; line_count reports it as 0 and
    // the other queries as nullopt.
    std::optional<LaidOut> lay_out(size_t row) const {
        if (row >= model_.row_count() || !style_->text_system)
            return std::nullopt;
        RowTextInput input = row_text_input(model_, row, *style_);
        if (input.empty_delimiter)
            return std::nullopt;
        LaidOut out;
        out.text_left = input.text_left;
        // A paint may be absent, as rows scrolled away are dropped, or outdated: one drawn at line
        // height 20 is passed over once the input says 24.
        if (auto it = paints_->find(row); it != paints_->end() &&
                                          it->second.layout.text == input.visible.text &&
                                          it->second.layout.line_height == input.line_height) {
            out.layout = it->second.layout;
        } else {
            out.layout = layout_row_text(input, *style_, input.text_width);
        }
        if (out.layout.cells.empty())
            return std::nullopt;
        out.lines = out.layout.visual_lines();
        // Moved last, because the comparison and the layout above still read input.visible.
        out.visible = std::move(input.visible);
        return out;
    }
    std::shared_ptr<RowPaints> paints_;
    std::shared_ptr<RowStyle> style_;
    const MarkdownPreview& model_;
};

}  // namespace

std::unique_ptr<RowGeometry> laid_out_geometry(std::shared_ptr<RowPaints> paints,
                                               std::shared_ptr<RowStyle> style,
                                               const MarkdownPreview& model) {
    return std::make_unique<LaidOutGeometry>(std::move(paints), std::move(style), model);
}

}  // namespace zephrin::markdown_preview
