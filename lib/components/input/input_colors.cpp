#include "components/input/input_colors.h"

#include "components/theme/theme.h"

namespace zephrin::components {

InputColors input_colors(const gui::App& app) {
    InputColors c;
    const Theme* theme = app.try_global<Theme>();
    if (!theme)
        return c;
    c.foreground = theme->foreground;
    c.background = theme->background;
    c.border = theme->input_border;
    c.caret = theme->accent;
    c.focus_border = theme->accent.opacity(0.4f);
    c.atomic_background = theme->accent.opacity(0.2196f);
    c.muted_foreground = theme->muted_foreground;
    c.selection = theme->selection_background;
    c.radius = theme->radius;
    return c;
}

}  // namespace zephrin::components
