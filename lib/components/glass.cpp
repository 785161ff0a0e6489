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
    for (const auto& color : glass.layers) surface = std::move(surface).child(layer(color));
    return surface;
}

}  // namespace zephrin::components
