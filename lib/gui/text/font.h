#pragma once

// What a piece of text asks for: a family with weight, style, OpenType features and fallback
// families. The text system resolves it to a concrete face (and, per missing glyph, to fallbacks).

#include <optional>
#include <string>
#include <vector>

#include "gui/core/color.h"
#include "gui/scene/primitives.h"

namespace gui {

enum class FontWeight { Normal = 400, Medium = 500, Semibold = 600, Bold = 700 };
enum class FontStyle { Normal, Italic, Oblique };

struct Font {
    std::string family;
    FontWeight weight{FontWeight::Normal};
    FontStyle style{FontStyle::Normal};
    // OpenType feature tags switched on, e.g. "tnum".
    std::vector<std::string> features;
    // Families tried, in order, for glyphs the main family lacks (before the system's own).
    std::vector<std::string> fallbacks;
    friend bool operator==(const Font&, const Font&) = default;
};

inline Font font(std::string family) {
    Font f;
    f.family = std::move(family);
    return f;
}

// Per-font measures at one size, in pixels.
struct FontMetrics {
    float ascent{};
    float descent{};    // positive: distance below the baseline
    float m_advance{};  // advance of "M"
    float line_gap{};
    float underline_position{};  // below the baseline, positive
    float underline_thickness{1};
};

struct UnderlineStyle {
    float thickness{1};
    std::optional<Hsla> color;  // the text colour when absent
    bool wavy{false};
    friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

struct StrikethroughStyle {
    float thickness{1};
    std::optional<Hsla> color;
    friend bool operator==(const StrikethroughStyle&, const StrikethroughStyle&) = default;
};

// A stretch of text drawn in one style; `len` counts UTF-8 bytes.
struct TextRun {
    size_t len{};
    Font font;
    Hsla color{black()};
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
    // The run's bidirectional controls are drawn as their boxed abbreviations and reorder
    // nothing (gui/text/shown_controls.h). Off only where each character keeps a cell of its
    // own, as in a terminal's grid.
    bool show_controls{true};
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

}  // namespace gui
