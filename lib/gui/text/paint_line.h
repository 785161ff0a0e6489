#pragma once

// Pushes a shaped line into a scene with its runs' styles: backgrounds, glyphs in their colours,
// underlines and strike-throughs.

#include <span>

#include "gui/scene/scene.h"
#include "gui/text/font.h"
#include "gui/text/line_layout.h"

namespace gui {

// `origin` is the top-left corner of the line box; the baseline is centred in `line_height`.
void paint_line(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                std::span<const TextRun> runs);

// Only the runs' backgrounds of such a line, for callers that draw something between the
// backgrounds and the glyphs (paint_line then gets runs without backgrounds).
void paint_line_backgrounds(Scene& scene, Point<> origin, float line_height, const LineLayout& line,
                            std::span<const TextRun> runs);

// The baseline's distance from the top of a line box of `line_height`.
float baseline_offset(const LineLayout& line, float line_height);

}  // namespace gui
