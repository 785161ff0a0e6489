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
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

struct ShapedRun {
    FontId font{};  // the concrete face, fallbacks resolved
    std::vector<ShapedGlyph> glyphs;
    friend bool operator==(const ShapedRun&, const ShapedRun&) = default;
};

struct LineLayout {
    float font_size{};
    float width{};
    float ascent{};
    float descent{};
    size_t len{};  // bytes of text shaped
    std::vector<ShapedRun> runs;

    // The x at which the character at byte `index` starts; the width at or past the end.
    float x_for_index(size_t index) const;
    // The index of the glyph whose box contains x, or none right of the last glyph.
    std::optional<size_t> index_for_x(float x) const;
    // The character boundary nearest to x: a glyph's start or the line's end.
    size_t closest_index_for_x(float x) const;
    // Every glyph of every run by ascending x.
    std::vector<ShapedGlyph> glyphs_in_order() const;
};

}  // namespace gui
