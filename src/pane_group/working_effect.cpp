#include "pane_group/working_effect.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "components/ui/outline_effects.h"
#include "gui/element/animated_canvas.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::pane_group {
namespace {

// The lattice's spacing and point size, in rem; the wave's width (across its diagonal) in rem
// and its period.
constexpr float kSpacing = 1.5f;
constexpr float kPoint = 0.125f;
constexpr float kWave = 10.f;
constexpr float kPeriod = 2.4f;
// Points are faint even at the wave's crest: the pane's content stays readable under them.
constexpr float kGridAlpha = 0.35f;

}  // namespace

std::vector<GridPoint> working_grid(gui::Bounds<> bounds, float rem, float elapsed) {
    std::vector<GridPoint> out;
    const float step = kSpacing * rem;
    const float size = std::max(1.f, kPoint * rem);
    const float wave = kWave * rem;
    const float w = bounds.size.width, h = bounds.size.height;
    if (!(step > 0) || !(w > 0) || !(h > 0))
        return out;
    // The crest runs along x + y from before the top-left corner to past the bottom-right one.
    const float travel = w + h + 2 * wave;
    const float t = std::max(elapsed, 0.f) / kPeriod;
    const float crest = (t - std::floor(t)) * travel - wave;
    const float half = wave / 2;
    for (float y = step / 2; y < h; y += step) {
        // Only the columns the wave covers on this row.
        const float from = std::max(step / 2, crest - half - y);
        const float to = std::min(w, crest + half - y);
        if (from >= to)
            continue;
        const float first = step / 2 + std::ceil((from - step / 2) / step) * step;
        for (float x = first; x < to; x += step) {
            const float d = std::abs(x + y - crest) / half;
            // A smooth crest: full at its middle, nothing at its edges.
            const float strength = 0.5f + 0.5f * std::cos(std::min(d, 1.f) * 3.14159265f);
            if (strength <= 0.01f)
                continue;
            out.push_back(
                {{{bounds.origin.x + x - size / 2, bounds.origin.y + y - size / 2}, {size, size}},
                 strength});
        }
    }
    return out;
}

gui::AnyElement working_effect_layer(uint32_t pane, settings::WorkingEffect effect,
                                     uint32_t color) {
    const gui::Hsla hsla = gui::rgb(color);
    auto canvas =
        gui::animated_canvas("working-effect", [effect, hsla](gui::Bounds<> bounds,
                                                              gui::Duration elapsed,
                                                              gui::Window& window, gui::App& app) {
            const float fade = window.element_opacity();
            if (effect == settings::WorkingEffect::Comet) {
                // One clock for the whole comet, started when the pane began working.
                const gui::TimePoint now = app.now();
                const gui::TimePoint start = now - elapsed;
                for (const auto& segment :
                     ui::pane_comet(bounds, 0, hsla, start, window.rem_size(), fade))
                    if (auto stroke = ui::comet_frame(segment, now))
                        ui::paint_outline_stroke(*stroke, 1, window);
                return;
            }
            const float seconds = std::chrono::duration<float>(elapsed).count();
            for (const GridPoint& p : working_grid(bounds, window.rem_size(), seconds)) {
                gui::Hsla c = hsla;
                c.a = kGridAlpha * p.strength * fade;
                gui::Quad quad;
                quad.bounds = p.bounds;
                quad.background = c;
                window.scene().paint_quad(quad);
            }
        }).absolute_fill();
    return gui::div()
        .id(gui::ElementId("pane-working", static_cast<int64_t>(pane)))
        .absolute()
        .inset(gui::px(0))
        .child(std::move(canvas));
}

}  // namespace zephrin::pane_group
