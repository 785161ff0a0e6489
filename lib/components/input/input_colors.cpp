/*
 * Copies the colours and corner radius of the installed theme. Without one, and for fields not
 * assigned here such as muted_background or subtle_overlay, the defaults declared in InputColors
 * stand.
 */
#include "components/input/input_colors.h"

#include "components/theme/theme.h"

namespace zephrin::components {

InputColors input_colors(const gui::App& app) {
    InputColors c;
    const theme::Theme* t = app.try_global<theme::Theme>();
    if (!t)
        return c;
    c.foreground = t->foreground;
    c.background = t->background;
    c.border = t->input_border;
    c.guide = t->border;
    c.caret = t->accent;
    c.focus_border = t->accent.opacity(0.4f);
    c.atomic_background = t->accent.opacity(0.2196f);
    c.muted_foreground = t->muted_foreground;
    c.selection = t->selection_background;
    c.radius = t->radius;
    return c;
}

}  // namespace zephrin::components
