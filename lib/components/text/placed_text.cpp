/*
 * Maps between window points and byte indexes by taking the layout's lines at the painted width
 * and shaping a line again to place a character in it. Hit testing, caret and selection rectangles
 * all use that same line list, with rows one line height apart from the top of the bounds, so they
 * agree with each other. Indexes count bytes of the layout's whole text; an x offset is measured
 * within its line first and then shifted by the line's alignment.
 */
#include "components/text/placed_text.h"

#include <algorithm>
#include <cmath>

#include "components/text/utf8.h"
#include "gui/text/text_system.h"

namespace zephrin::components::text {

PlacedText::PlacedText(std::shared_ptr<gui::TextLayout> layout, gui::Bounds<> bounds,
                       gui::TextSystem& text_system)
    : layout_(std::move(layout)), bounds_(bounds), text_system_(&text_system) {}

namespace {

const std::vector<gui::TextLine>& lines_of(gui::TextLayout& layout, const gui::Bounds<>& bounds) {
    // The width the text element laid the lines out at.
    return layout.lines_for_width(bounds.size.width + 0.5f);
}

}  // namespace

float PlacedText::line_x(size_t line) const {
    const auto& lines = lines_of(*layout_, bounds_);
    float w = bounds_.size.width, lw = lines[line].width;
    switch (layout_->style().align) {
        case gui::TextAlign::Left:
            return 0;
        case gui::TextAlign::Center:
            return (w - lw) / 2;
        case gui::TextAlign::Right:
            return w - lw;
    }
    return 0;
}

// An index outside the line is pulled to its nearer end: in a line over bytes 10 to 20, index 25
// measures as local 10, the line's far end, and index 7 as its start.
float PlacedText::x_in_line(size_t line, size_t index) const {
    const gui::TextLine& l = lines_of(*layout_, bounds_)[line];
    if (l.shown.empty())
        return 0;
    auto shaped = text_system_->shape_line(l.shown, layout_->font_size(), l.runs);
    size_t local = std::min(std::max(index, l.start), l.end) - l.start;
    return shaped->x_for_index(local);
}

size_t PlacedText::index_at(gui::Point<> position, uint32_t click_count) const {
    const auto& lines = lines_of(*layout_, bounds_);
    const std::string& text = layout_->text();
    if (lines.empty())
        return 0;
    float lh = layout_->line_height();
    float y = position.y - bounds_.origin.y;
    // Above the text is its start and below it its end, so a drag past a block takes all of it.
    if (y < 0)
        return 0;
    if (y > bounds_.size.height)
        return text.size();
    int row = lh > 0 ? static_cast<int>(std::floor(y / lh)) : 0;
    row = std::clamp(row, 0, static_cast<int>(lines.size()) - 1);
    const gui::TextLine& l = lines[static_cast<size_t>(row)];
    float x = position.x - bounds_.origin.x - line_x(static_cast<size_t>(row));
    if (l.shown.empty())
        return std::min(l.start, text.size());
    auto shaped = text_system_->shape_line(l.shown, layout_->font_size(), l.runs);
    size_t index = std::min(l.start + shaped->closest_index_for_x(x), l.end);
    // Past a glyph's middle the nearest boundary is after it; the character under the point is
    // still the one before.
    if (click_count >= 2 && index > l.start && x < shaped->x_for_index(index - l.start))
        index = floor_char_boundary(text, index - 1);
    return std::min(index, text.size());
}

bool PlacedText::over_text(gui::Point<> p) const {
    return p.x >= bounds_.left() && p.x <= bounds_.right() && p.y >= bounds_.top() &&
           p.y <= bounds_.bottom();
}

gui::Bounds<> PlacedText::caret_rect(size_t index) const {
    const auto& lines = lines_of(*layout_, bounds_);
    float lh = layout_->line_height();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        bool last = i + 1 == lines.size();
        if (index < l.end || last || (index == l.end && lines[i + 1].start > l.end)) {
            float x = line_x(i) + x_in_line(i, index);
            return {{bounds_.origin.x + x, bounds_.origin.y + lh * static_cast<float>(i)}, {1, lh}};
        }
    }
    return {bounds_.origin, {1, lh}};
}

std::vector<gui::Bounds<>> PlacedText::range_rects(size_t start, size_t end) const {
    std::vector<gui::Bounds<>> out;
    if (start >= end)
        return out;
    const auto& lines = lines_of(*layout_, bounds_);
    const std::string& text = layout_->text();
    float lh = layout_->line_height();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        size_t a = std::max(start, l.start), b = std::min(end, l.end);
        // A range that runs on past a line feed shows a sliver after the line's text.
        bool through_break =
            end > l.end && l.end < text.size() && text[l.end] == '\n' && start <= l.end;
        // An empty line inside the range has `a == b` and still gets its sliver; other lines with
        // nothing covered are skipped.
        if (a > b || (a == b && !through_break))
            continue;
        float x0 = line_x(i) + x_in_line(i, a), x1 = line_x(i) + x_in_line(i, b);
        if (through_break)
            x1 += layout_->font_size() * 0.3f;
        out.push_back(
            {{bounds_.origin.x + std::min(x0, x1), bounds_.origin.y + lh * static_cast<float>(i)},
             {std::abs(x1 - x0), lh}});
    }
    return out;
}

}  // namespace zephrin::components::text
