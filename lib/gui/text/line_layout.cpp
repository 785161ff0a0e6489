#include "gui/text/line_layout.h"

#include <algorithm>
#include <cmath>

namespace gui {

std::vector<ShapedGlyph> LineLayout::glyphs_in_order() const {
    std::vector<ShapedGlyph> all;
    for (const auto& run : runs)
        all.insert(all.end(), run.glyphs.begin(), run.glyphs.end());
    std::stable_sort(all.begin(), all.end(), [](const ShapedGlyph& a, const ShapedGlyph& b) {
        return a.x < b.x || (a.x == b.x && a.index < b.index);
    });
    return all;
}

float LineLayout::x_for_index(size_t index) const {
    // The first glyph at or after `index`, in text order.
    float best_x = width;
    size_t best_index = SIZE_MAX;
    for (const auto& run : runs) {
        for (const auto& g : run.glyphs) {
            if (g.index >= index &&
                (g.index < best_index || (g.index == best_index && g.x < best_x))) {
                best_index = g.index;
                best_x = g.x;
            }
        }
    }
    return best_index == SIZE_MAX ? width : best_x;
}

std::optional<size_t> LineLayout::index_for_x(float x) const {
    if (x < 0)
        return std::nullopt;
    auto glyphs = glyphs_in_order();
    for (size_t i = 0; i < glyphs.size(); ++i) {
        float end = i + 1 < glyphs.size() ? glyphs[i + 1].x : width;
        if (x < end)
            return glyphs[i].index;
    }
    return std::nullopt;
}

size_t LineLayout::closest_index_for_x(float x) const {
    auto glyphs = glyphs_in_order();
    size_t prev_index = 0;
    float prev_x = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const auto& g = glyphs[i];
        if (g.x >= x) {
            if (i == 0)
                return g.index;
            // Exactly between two boundaries picks the left one.
            return (g.x - x) < (x - prev_x) ? g.index : prev_index;
        }
        prev_index = g.index;
        prev_x = g.x;
    }
    if (glyphs.empty())
        return 0;
    return (width - x) < (x - prev_x) ? len : prev_index;
}

}  // namespace gui
