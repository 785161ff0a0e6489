#pragma once

// What a drawn scene holds for tests of shown control characters: the outlined boxes drawn
// around them and the glyphs, row by row.

#include <algorithm>
#include <cstddef>
#include <map>
#include <variant>
#include <vector>

#include "gui/scene/scene.h"

namespace gui {

struct DrawnRows {
    // Quads with a one-pixel visible border: the boxes around shown controls.
    size_t outlined_boxes = 0;
    // The glyphs of the scene by their baseline.
    std::map<float, std::vector<PositionedGlyph>> rows;
};

inline DrawnRows drawn_rows(const Scene& scene) {
    DrawnRows drawn;
    for (const auto& p : scene.primitives()) {
        if (const auto* q = std::get_if<Quad>(&p.kind);
            q && q->border_widths.left == 1 && q->border_color.a > 0)
            ++drawn.outlined_boxes;
        if (const auto* g = std::get_if<GlyphRun>(&p.kind))
            for (const auto& glyph : g->glyphs)
                drawn.rows[glyph.position.y].push_back(glyph);
    }
    return drawn;
}

// The id of the glyph drawn furthest right in a row: what a line ends in on screen.
inline GlyphId rightmost_glyph(const std::vector<PositionedGlyph>& row) {
    return std::ranges::max_element(
               row, [](const auto& a, const auto& b) { return a.position.x < b.position.x; })
        ->id;
}

}  // namespace gui
