/*
 * Converts the inherited text style into the font and runs that shaping takes, and lays partial
 * changes over it. A set field in a refinement overwrites the inherited value and an unset one
 * leaves it alone. A field added to the refinement has to be handled both in the emptiness test
 * and in apply_to, or setting it goes unnoticed.
 */
#include "gui/element/style.h"

namespace gui {

Font TextStyle::font() const {
    Font f;
    f.family = font_family;
    f.weight = font_weight;
    f.style = font_style;
    f.features = font_features;
    f.fallbacks = font_fallbacks;
    return f;
}

TextRun TextStyle::to_run(size_t len) const {
    TextRun run;
    run.len = len;
    run.font = font();
    run.color = color;
    run.background_color = background_color;
    run.underline = underline;
    run.strikethrough = strikethrough;
    return run;
}

bool TextStyleRefinement::empty() const {
    // Tests whether fields are set, not their values: a refinement with truncate set to false is
    // not empty, as it still overrides an inherited true.
    return !font_family && !font_size && !font_weight && !font_style && !font_features &&
           !font_fallbacks && !color && !background_color && !underline && !strikethrough &&
           !line_height && !white_space && !truncate && !align;
}

void TextStyleRefinement::apply_to(TextStyle& s) const {
    if (font_family)
        s.font_family = *font_family;
    if (font_size)
        s.font_size = *font_size;
    if (font_weight)
        s.font_weight = *font_weight;
    if (font_style)
        s.font_style = *font_style;
    if (font_features)
        s.font_features = *font_features;
    if (font_fallbacks)
        s.font_fallbacks = *font_fallbacks;
    if (color)
        s.color = *color;
    // The target is itself optional here, so a refinement can add or replace a background but not
    // remove an inherited one; underline and strikethrough work the same way.
    if (background_color)
        s.background_color = *background_color;
    if (underline)
        s.underline = *underline;
    if (strikethrough)
        s.strikethrough = *strikethrough;
    if (line_height)
        s.line_height = *line_height;
    if (white_space)
        s.white_space = *white_space;
    if (truncate)
        s.truncate = *truncate;
    if (align)
        s.align = *align;
}

}  // namespace gui
