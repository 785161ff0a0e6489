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

namespace {

// The shaper's clusters, or ones derived from the glyphs into `scratch`; spares a copy per query.
const std::vector<ShapedCluster>& clusters_of(const LineLayout& line,
                                              std::vector<ShapedCluster>& scratch) {
    if (!line.clusters.empty())
        return line.clusters;
    scratch = line.clusters_in_order();
    return scratch;
}

}  // namespace

std::vector<ShapedCluster> LineLayout::clusters_in_order() const {
    if (!clusters.empty())
        return clusters;
    std::vector<ShapedCluster> out;
    for (const auto& g : glyphs_in_order()) {
        if (!out.empty() && out.back().start == g.index)
            continue;
        if (!out.empty()) {
            out.back().end = std::max(out.back().start, g.index);
            out.back().width = g.x - out.back().x;
        }
        out.push_back({g.index, len, g.x, 0, false});
    }
    if (!out.empty())
        out.back().width = width - out.back().x;
    return out;
}

float LineLayout::x_for_index(size_t index) const {
    if (index >= len)
        return width;
    std::vector<ShapedCluster> scratch;
    for (const auto& c : clusters_of(*this, scratch)) {
        if (index < c.start || index >= c.end)
            continue;
        bool leading = index == c.start;
        return leading != c.rtl ? c.x : c.x + c.width;
    }
    return width;
}

std::optional<size_t> LineLayout::index_for_x(float x) const {
    if (x < 0 || x >= width)
        return std::nullopt;
    std::vector<ShapedCluster> scratch;
    for (const auto& c : clusters_of(*this, scratch))
        if (x < c.x + c.width)
            return c.start;
    return std::nullopt;
}

size_t LineLayout::closest_index_for_x(float x) const {
    // Each cluster offers two carets: before it (its start) and after it (its end). Exactly
    // between two carets picks the left one.
    size_t best = 0;
    float best_distance = INFINITY, best_x = 0;
    auto consider = [&](float cx, size_t index) {
        float d = std::abs(cx - x);
        if (d < best_distance || (d == best_distance && cx < best_x)) {
            best = index;
            best_distance = d;
            best_x = cx;
        }
    };
    std::vector<ShapedCluster> scratch;
    for (const auto& c : clusters_of(*this, scratch)) {
        consider(c.rtl ? c.x + c.width : c.x, c.start);
        consider(c.rtl ? c.x : c.x + c.width, c.end);
    }
    return best;
}

}  // namespace gui
