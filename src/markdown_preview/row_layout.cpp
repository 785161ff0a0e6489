/*
 * Places shaped text in the cells of a preview row and answers where offsets and x positions fall
 * in it. place_row_text wraps each text at the width cell_boxes gives it; visual_lines then lists
 * the resulting lines, and line_of, position_for_offset and offset_for_x work from those. Lines
 * are asked for again at the stored cell width, so a cell's width must stay the one it was placed
 * with. An offset at a wrap point belongs to two lines, and its affinity picks one.
 */
#include "markdown_preview/row_layout.h"

#include <algorithm>
#include <cmath>

#include "gui/element/text.h"

namespace zephrin::markdown_preview {

float cell_align_offset(CellAlign align, float box_width, float line_width) {
    switch (align) {
        case 1:
            return (box_width - line_width) * 0.5f;
        case 2:
            return box_width - line_width;
        default:
            return 0;
    }
}

std::vector<std::pair<float, float>> cell_boxes(const std::vector<CellSpec>& cells, float width,
                                                float padding) {
    float base = 0, weights = 0;
    for (const CellSpec& c : cells) {
        base += c.base_width;
        weights += c.weight;
    }
    // Either the scale is below 1 or there is spare width, not both. Natural widths 100 and 300 in
    // a row of 200 become 50 and 150; in a row of 500 with equal weights they become 150 and 350.
    // A zero sum would divide by zero, so it keeps scale 1.
    const float scale = base > 0 ? std::min(width / base, 1.f) : 1.f;
    const float spare = std::max(width - base, 0.f);
    std::vector<std::pair<float, float>> boxes;
    float total = 0;
    for (const CellSpec& c : cells) {
        float w = c.base_width * scale + (weights > 0 ? spare * c.weight / weights : 0.f);
        // The padding comes off both sides of the text area, but total moves on by the full cell
        // width, so the one pixel minimum does not shift later cells.
        boxes.emplace_back(total + padding, std::max(w - 2 * padding, 1.f));
        total += w;
    }
    return boxes;
}

RowTextLayout place_row_text(std::string text, std::vector<std::shared_ptr<gui::TextLayout>> texts,
                             const std::vector<CellSpec>& cells, float padding, float width,
                             float line_height) {
    RowTextLayout out;
    out.text = std::move(text);
    out.line_height = line_height;
    if (cells.empty()) {
        // The single text takes the full width with no padding. With no text either, the layout
        // has no cells, which the queries below check for.
        if (!texts.empty()) {
            texts.front()->lines_for_width(width);
            out.cells.push_back({texts.front(), 0, 0, width, 0});
        }
        return out;
    }
    const auto boxes = cell_boxes(cells, width, padding);
    for (size_t i = 0; i < cells.size() && i < texts.size(); ++i) {
        texts[i]->lines_for_width(boxes[i].second);
        out.cells.push_back(
            {texts[i], cells[i].range.start, boxes[i].first, boxes[i].second, cells[i].align});
    }
    return out;
}

namespace {

// The shaped lines of a cell at the width it was placed at.
const std::vector<gui::TextLine>& cell_lines(const CellLayout& cell) {
    return cell.text->lines_for_width(cell.width);
}

// The index among its cell's shaped lines of a visual line (they are one line height apart).
size_t shaped_index(const VisualLine& line, float line_height) {
    // Undoes the multiplication in visual_lines; rounding absorbs float error that a plain cast
    // would turn into the line before.
    return line_height > 0 ? static_cast<size_t>(std::max(0.f, std::round(line.y / line_height)))
                           : 0;
}

}  // namespace

std::vector<VisualLine> RowTextLayout::visual_lines() const {
    std::vector<VisualLine> out;
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellLayout& c = cells[i];
        const auto& lines = cell_lines(c);
        if (lines.empty()) {
            // An empty cell still has a place for the caret, where its alignment puts it.
            out.push_back({c.start, c.start, i, 0, c.start, 0,
                           c.x + cell_align_offset(c.align, c.width, 0), true});
            continue;
        }
        // Both reset for each cell, as does y, because cells lie side by side.
        size_t source_line = 0, line_start = lines.front().start;
        for (size_t k = 0; k < lines.size(); ++k) {
            const gui::TextLine& l = lines[k];
            // A wrapped line goes on at the very byte it stopped at; a line break lies between
            // a source line and the next.
            const bool ends = k + 1 == lines.size() || lines[k + 1].start != l.end;
            out.push_back({c.start + l.start, c.start + l.end, i, source_line, c.start + line_start,
                           line_height * static_cast<float>(k),
                           c.x + cell_align_offset(c.align, c.width, l.width), ends});
            if (ends && k + 1 < lines.size()) {
                ++source_line;
                line_start = lines[k + 1].start;
            }
        }
    }
    return out;
}

VisualLine RowTextLayout::line_of(size_t offset, Affinity affinity) const {
    const bool upstream = affinity == Affinity::Upstream;
    const std::vector<VisualLine> lines = visual_lines();
    if (lines.empty())
        return {};
    for (const VisualLine& l : lines)
        if (l.start <= offset && offset <= l.end && (upstream || offset != l.end || l.line_end))
            return l;
    if (!upstream)
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->end == offset)
                return *it;
    // An offset that no line covers falls back to the row's first line.
    return lines.front();
}

gui::Point<> RowTextLayout::position_for_offset(size_t offset, Affinity affinity) const {
    const VisualLine line = line_of(offset, affinity);
    // line_of returns a default line when there are no cells, and its cell index 0 is caught here.
    if (line.cell >= cells.size())
        return {0, 0};
    const CellLayout& c = cells[line.cell];
    const auto& lines = cell_lines(c);
    if (lines.empty())
        return {line.x, line.y};
    const size_t k = std::min(shaped_index(line, line_height), lines.size() - 1);
    // The end of an upper line that wraps is also the start of the lower one: the shaped text
    // would put it on the lower one.
    if (offset >= line.end && !line.line_end)
        return {line.x + lines[k].width, line.y};
    // The shaped text counts from its cell's first byte, and its x lacks the alignment shift that
    // line.x brings.
    const size_t local = std::clamp(offset, line.start, line.end) - c.start;
    return {line.x + c.text->position_for_index(local).x, line.y};
}

CaretPlace RowTextLayout::offset_for_x(const VisualLine& line, float x) const {
    if (line.cell >= cells.size())
        return {line.start, Affinity::Downstream};
    const CellLayout& c = cells[line.cell];
    if (cell_lines(c).empty())
        return {line.start, Affinity::Downstream};
    const float local = std::max(x - line.x, 0.f);
    // Aims at the middle of the line's height, so the hit does not fall on the border between two
    // lines.
    const size_t index = c.text->index_for_position({local, line.y + line_height * 0.5f});
    const size_t offset = std::clamp(c.start + index, line.start, line.end);
    return {offset,
            offset == line.end && !line.line_end ? Affinity::Upstream : Affinity::Downstream};
}

size_t RowTextLayout::nearest_cell(float x) const {
    size_t best = 0;
    float nearest = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellLayout& c = cells[i];
        // The distance is zero inside a text area. For areas 0..40 and 60..100, x = 50 is 10 from
        // both, and the strict comparison keeps the first.
        const float d = x < c.x ? c.x - x : std::max(x - (c.x + c.width), 0.f);
        if (i == 0 || d < nearest) {
            best = i;
            nearest = d;
        }
    }
    // A row without cells also gives 0, so the index needs a check before use there.
    return best;
}

}  // namespace zephrin::markdown_preview
