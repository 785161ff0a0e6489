#pragma once

// The style of a box: its layout (flexbox) plus how it looks, and the inherited text style.
// State styles (hover, active, focus, group hover) are refinements: functions applied to a copy
// of the style at paint time, so any property can change with state.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/core/color.h"
#include "gui/core/length.h"
#include "gui/layout/style.h"
#include "gui/platform/cursor_style.h"
#include "gui/scene/primitives.h"
#include "gui/text/font.h"

namespace gui {

// Pixels one wheel line scrolls, the same in every scrolling element.
inline constexpr float kWheelLineScroll = 20;

struct BoxShadow {
    Hsla color{black().opacity(0.25f)};
    Point<> offset;
    float blur_radius{};
    float spread_radius{};
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

enum class WhiteSpace { Normal, NoWrap };
enum class TextAlign { Left, Center, Right };

// The text style every text element below a box inherits. Line height is a length: a fraction
// is relative to the font size (1.5 = 150 %).
struct TextStyle {
    std::string font_family{"Geist"};
    AbsoluteLength font_size{abs_px(14)};
    FontWeight font_weight{FontWeight::Normal};
    FontStyle font_style{FontStyle::Normal};
    std::vector<std::string> font_features;
    std::vector<std::string> font_fallbacks;
    Hsla color{black()};
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
    DefiniteLength line_height{fraction(1.3f)};
    WhiteSpace white_space{WhiteSpace::Normal};
    // Cut a single line that does not fit with "…".
    bool truncate{false};
    TextAlign align{TextAlign::Left};

    Font font() const;
    Pixels font_size_px(Pixels rem_size) const { return font_size.to_pixels(rem_size); }
    Pixels line_height_px(Pixels rem_size) const {
        Pixels size = font_size_px(rem_size);
        return line_height.unit == DefiniteLength::Unit::Fraction
                   ? line_height.value * size
                   : line_height.resolve(size, rem_size);
    }
    TextRun to_run(size_t len) const;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Changes to the inherited text style; unset fields inherit.
struct TextStyleRefinement {
    std::optional<std::string> font_family;
    std::optional<AbsoluteLength> font_size;
    std::optional<FontWeight> font_weight;
    std::optional<FontStyle> font_style;
    std::optional<std::vector<std::string>> font_features;
    std::optional<std::vector<std::string>> font_fallbacks;
    std::optional<Hsla> color;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
    std::optional<DefiniteLength> line_height;
    std::optional<WhiteSpace> white_space;
    std::optional<bool> truncate;
    std::optional<TextAlign> align;

    bool empty() const;
    void apply_to(TextStyle& style) const;
};

struct Style {
    LayoutStyle layout;
    std::optional<Background> background;
    Hsla border_color{transparent_black()};
    Corners<AbsoluteLength> corner_radii{};
    std::vector<BoxShadow> shadows;
    // Blurs what lies behind the box (frosted glass), in pixels.
    std::optional<float> backdrop_blur;
    float opacity{1};
    std::optional<CursorStyle> cursor;
    TextStyleRefinement text;
    // Invisible boxes still take space and hit tests.
    bool visible{true};
};

using StyleRefinement = std::function<void(Style&)>;

}  // namespace gui
