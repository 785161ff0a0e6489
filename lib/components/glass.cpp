/*
 * Builds frosted surfaces as stacks of absolutely positioned divs, each inset 0 and rounded alike
 * so that they cover the same area, with later children over earlier ones.
 */
#include "components/glass.h"

namespace zephrin::components {

gui::Div glass_surface(float radius, const theme::Glass& glass) {
    auto layer = [radius](gui::Hsla color) {
        return gui::div().absolute().inset(gui::px(0)).rounded(gui::abs_px(radius)).bg(color);
    };
    auto surface = gui::div()
                       .absolute()
                       .inset(gui::px(0))
                       .rounded(gui::abs_px(radius))
                       .backdrop_blur(glass.blur_radius)
                       .bg(glass.tint);
    for (const auto& color : glass.layers)
        surface = std::move(surface).child(layer(color));
    return surface;
}

gui::Div popover_surface(float radius, const theme::Theme& theme) {
    auto layer = [radius] {
        return gui::div().absolute().inset(gui::px(0)).rounded(gui::abs_px(radius));
    };
    // Entries 0, 1 and 3 are read by index, so the theme must supply at least four layers. The
    // gradient ends in entry 1 at zero opacity, and the top edge is added last, over the full
    // border.
    const auto& sheen = theme.glass.layers;
    return layer()
        .backdrop_blur(theme.glass.blur_radius)
        .bg(theme.popover_background)
        .child(layer().bg(gui::LinearGradient{180, {sheen[0], 0}, {sheen[1].opacity(0), 1}}))
        .child(layer().border(1).border_color(theme.border))
        .child(layer().border_t(1).border_color(sheen[3]));
}

}  // namespace zephrin::components
