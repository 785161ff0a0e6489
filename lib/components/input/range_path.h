#pragma once

// The selection and search matches of an input as filled outlines: one rectangle per display row
// the range touches, and the rectangles of neighbouring rows joined into one polygon, so that a
// selection over several rows reads as one shape rather than a stack of boxes.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "components/input/text_range.h"
#include "gui/core/geometry.h"
#include "gui/scene/path.h"

namespace zephrin::components {

// A shaped display row as range painting sees it.
struct RangeRow {
    size_t start{0};  // byte offset of the row in the text
    size_t len{0};    // bytes the row shows
    float top{0};     // window y of the row's top
    // x within the row of the first glyph at or after a byte index of the row; the row's width at
    // or past its end.
    std::function<float(size_t)> x_for_index;
};

// Narrowest a range's rectangle gets, so that a selected empty row or line end still shows.
inline constexpr float kMinRangeWidth = 6;

// The range's rectangle on each row it touches, in row order; `left` is the window x of the rows'
// starts. An empty range gives none.
std::vector<gui::Bounds<>> range_rects(ByteRange range, std::span<const RangeRow> rows,
                                       float line_height, float left);
// The outlines covering the rectangles: rectangles whose vertical gap is at most half a line join
// one polygon; a wider gap starts the next.
std::vector<std::vector<gui::Point<>>> range_polygons(std::span<const gui::Bounds<>> rects,
                                                      float line_height);
// The polygons of the range as one path to fill; none when the range shows on no row.
std::optional<gui::Path> range_path(ByteRange range, std::span<const RangeRow> rows,
                                    float line_height, float left);

}  // namespace zephrin::components
