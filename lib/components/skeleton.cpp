/*
 * Builds a placeholder bar whose opacity pulses in a repeating two-second animation.
 */
#include "components/skeleton.h"

#include <cmath>

#include "components/theme/theme.h"
#include "gui/element/animation.h"

namespace zephrin::components {
namespace {

float ease_in_out_quad(float t) {
    return t < 0.5f ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
}

}  // namespace

// Falls from 1 at x = 0 to 0.5 halfway and returns to 1, so the repeat has no jump; x = 0.25 gives
// 0.75.
float skeleton_opacity(float x) {
    float e = x < 0.5f ? ease_in_out_quad(2 * x) : ease_in_out_quad(2 - 2 * x);
    return 1 - 0.5f * e;
}

gui::AnyElement Skeleton::render(gui::App& app) && {
    auto box =
        gui::div().id("skeleton").w_full().h(gui::px(14)).bg(theme::Theme::global(app).skeleton);
    // Applied after the defaults, so the caller's style can replace the size or colour.
    if (style_)
        box = style_(std::move(box));
    return gui::with_animation(
        "skeleton-pulse", std::move(box), gui::Animation(std::chrono::seconds(2)).repeating(),
        [](gui::Div d, float x) { return std::move(d).opacity(skeleton_opacity(x)); });
}

}  // namespace zephrin::components
