#include "pane_group/grid_sweep.h"

#include <algorithm>
#include <chrono>

#include "gui/element/animation.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::pane_group {
namespace {

// As faint as the working grid: the pane's content stays readable under the sweep.
constexpr float kSweepAlpha = 0.35f;

}  // namespace

std::vector<GridPoint> grid_sweep_points(gui::Bounds<> bounds, float rem, float t) {
    t = std::clamp(t, 0.f, 1.f);
    const float fade = 1 - t;
    if (fade <= 0)
        return {};
    // The working grid's wave covers one corner-to-corner pass per period: a run of the sweep
    // is one such pass. The end of the period is its start again, so `t` stops just short.
    std::vector<GridPoint> points =
        working_grid(bounds, rem, std::min(t, 0.9999f) * kGridSweepSeconds);
    for (GridPoint& p : points)
        p.strength *= fade;
    std::erase_if(points, [](const GridPoint& p) { return p.strength <= 0; });
    return points;
}

gui::Div grid_sweep(gui::Div d, float t, uint32_t color) {
    const gui::Hsla hsla = gui::rgb(color);
    return std::move(d).child(
        gui::canvas(nullptr, [t, hsla](gui::Bounds<> bounds, gui::Window& window, gui::App&) {
            const float opacity = window.element_opacity();
            for (const GridPoint& p : grid_sweep_points(bounds, window.rem_size(), t)) {
                gui::Quad quad;
                quad.bounds = p.bounds;
                gui::Hsla lit = hsla;
                lit.a = kSweepAlpha * p.strength * opacity;
                quad.background = lit;
                window.scene().paint_quad(quad);
            }
        }).absolute_fill());
}

gui::AnyElement grid_sweep_element(uint32_t pane, uint32_t color) {
    const auto run =
        std::chrono::duration_cast<gui::Duration>(std::chrono::duration<float>(kGridSweepSeconds));
    // Inside the pane's working layer, as the other working effects are.
    return gui::AnyElement(gui::div()
                               .id(gui::ElementId("pane-working", static_cast<int64_t>(pane)))
                               .absolute()
                               .inset(gui::px(0))
                               .child(gui::with_animation(
                                   gui::ElementId("pane-grid", static_cast<int64_t>(pane)),
                                   gui::div().absolute().inset(gui::px(0)).overflow_hidden(),
                                   gui::Animation(run).repeating(), [color](gui::Div d, float t) {
                                       return grid_sweep(std::move(d), t, color);
                                   })));
}

}  // namespace zephrin::pane_group
