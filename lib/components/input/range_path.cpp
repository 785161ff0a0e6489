/*
 * Turns a byte range into a fillable path in three stages: a rectangle for each row the range
 * touches, groups of vertically close rectangles, then one closed polygon per group. Rows must
 * come in top-to-bottom order, since grouping compares only neighbouring rectangles. Nothing is
 * kept between calls.
 */
#include "components/input/range_path.h"

#include <algorithm>

namespace zephrin::components {

std::vector<gui::Bounds<>> range_rects(ByteRange range, std::span<const RangeRow> rows,
                                       float line_height, float left) {
    std::vector<gui::Bounds<>> out;
    if (range.empty())
        return out;
    for (const RangeRow& row : rows) {
        // The end is exclusive but a row's own end counts as touched: with a row at 0 of 5 bytes,
        // range 5..6 still marks the line end.
        if (row.start >= range.end || row.start + row.len < range.start)
            continue;
        size_t from = range.start > row.start ? std::min(range.start - row.start, row.len) : 0;
        // Cannot wrap below zero, because rows starting at or after range.end were skipped. Row 10
        // of 5 bytes with range 12..30 gives from 2, to 5.
        size_t to = std::min(range.end - row.start, row.len);
        float x0 = row.x_for_index(from), x1 = row.x_for_index(to);
        float right = std::max(x1, x0 + kMinRangeWidth);
        out.push_back({{left + x0, row.top}, {right - x0, line_height}});
    }
    return out;
}

namespace {

// Clockwise down the right edges, then back up the left ones; where a row reaches further left
// than the one above it, the outline steps out at the row's top.
std::vector<gui::Point<>> outline(std::span<const gui::Bounds<>> group) {
    std::vector<gui::Point<>> points;
    auto add = [&](gui::Point<> p) {
        if (points.empty() || !(points.back() == p))
            points.push_back(p);
    };
    for (const gui::Bounds<>& r : group) {
        add({r.right(), r.top()});
        add({r.right(), r.bottom()});
        add({r.left(), r.bottom()});
    }
    for (size_t i = group.size(); i-- > 0;) {
        const gui::Bounds<>& r = group[i];
        add({r.left(), r.top()});
        if (i > 0 && r.left() < group[i - 1].left())
            add({group[i - 1].left(), r.top()});
    }
    return points;
}

}  // namespace

std::vector<std::vector<gui::Point<>>> range_polygons(std::span<const gui::Bounds<>> rects,
                                                      float line_height) {
    std::vector<std::vector<gui::Point<>>> out;
    size_t first = 0;
    // Runs one step past the last index so that the final group is emitted too; with no rectangles
    // the body never runs.
    for (size_t i = 1; i <= rects.size(); ++i) {
        // At line height 20 a gap of 10 joins and 11 splits; overlapping rows give a negative gap
        // and join.
        if (i < rects.size() && rects[i].top() - rects[i - 1].bottom() <= 0.5f * line_height)
            continue;
        out.push_back(outline(rects.subspan(first, i - first)));
        first = i;
    }
    return out;
}

std::optional<gui::Path> range_path(ByteRange range, std::span<const RangeRow> rows,
                                    float line_height, float left) {
    auto rects = range_rects(range, rows, line_height, left);
    if (rects.empty())
        return std::nullopt;
    gui::PathBuilder path;
    for (const auto& polygon : range_polygons(rects, line_height)) {
        // front() needs a non-empty polygon, which holds because every group has at least one
        // rectangle.
        path.move_to(polygon.front());
        for (size_t i = 1; i < polygon.size(); ++i)
            path.line_to(polygon[i]);
        path.close();
    }
    auto built = path.build();
    // A failed build looks the same to the caller as a range that touches no row.
    if (!built.ok())
        return std::nullopt;
    return std::move(*built);
}

}  // namespace zephrin::components
