#pragma once

// One shaped line: glyphs with their x positions and the UTF-8 byte index of the text they show,
// grouped in runs of one font face. Positions are relative to the line's origin on the baseline.

#include <cstddef>
#include <optional>
#include <vector>

#include "gui/scene/primitives.h"

namespace gui {

struct ShapedGlyph {
    GlyphId id{};
    float x{};
    size_t index{};  // UTF-8 byte offset of the first character the glyph shows
    float y{};       // offset from the baseline, downwards (marks stacked above are negative)
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

struct ShapedRun {
    FontId font{};  // the concrete face, fallbacks resolved
    std::vector<ShapedGlyph> glyphs;
    friend bool operator==(const ShapedRun&, const ShapedRun&) = default;
};

// The smallest piece of text that is placed as a whole (a character with its combining marks, an
// emoji sequence, a ligature): bytes [start, end) drawn between x and x + width. In right-to-left
// text the start is at the right edge.
struct ShapedCluster {
    size_t start{};
    size_t end{};
    float x{};
    float width{};
    bool rtl{false};
    friend bool operator==(const ShapedCluster&, const ShapedCluster&) = default;
};

struct LineLayout {
    float font_size{};
    float width{};
    float ascent{};
    float descent{};
    size_t len{};  // bytes of text shaped
    std::vector<ShapedRun> runs;
    // Left to right. When a shaper leaves it empty, every glyph index starts a left-to-right
    // cluster reaching to the next glyph.
    std::vector<ShapedCluster> clusters;

    // The x at which the character at byte `index` starts (its right edge in right-to-left text);
    // an index inside a cluster gives the cluster's far edge; the width at or past the end.
    float x_for_index(size_t index) const;
    // The start of the cluster whose box contains x, or none outside the line.
    std::optional<size_t> index_for_x(float x) const;
    // The caret position nearest to x: a cluster's leading or trailing edge.
    size_t closest_index_for_x(float x) const;
    // Every glyph of every run by ascending x.
    std::vector<ShapedGlyph> glyphs_in_order() const;
    // The clusters, derived from the glyphs when the shaper gave none.
    std::vector<ShapedCluster> clusters_in_order() const;
};

}  // namespace gui
