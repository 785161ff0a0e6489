#include "pane_group/grid_sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::pane_group {
namespace {

const gui::Bounds<> kSweptPane{{100, 50}, {400, 300}};

float strongest(const std::vector<GridPoint>& points) {
    float m = 0;
    for (const auto& p : points)
        m = std::max(m, p.strength);
    return m;
}

// Each run carries the wave across the pane once while the painting fades with 1 - t: nothing
// is left at the end of a run, and no point is brighter than what is left of the run.
TEST(GridSweep, ARunCrossesThePaneOnceAndFadesWithItsProgress) {
    struct Case {
        float t;
        bool lit;
    };
    for (const Case c : {Case{0.f, false}, Case{0.2f, true}, Case{0.5f, true}, Case{0.8f, true},
                         Case{1.f, false}}) {
        const auto points = grid_sweep_points(kSweptPane, 16, c.t);
        EXPECT_EQ(!points.empty(), c.lit) << c.t;
        EXPECT_LE(strongest(points), 1 - c.t + 1e-4f) << c.t;
        for (const auto& p : points) {
            EXPECT_GE(p.bounds.origin.x, kSweptPane.origin.x) << c.t;
            EXPECT_GE(p.bounds.origin.y, kSweptPane.origin.y) << c.t;
            EXPECT_LE(p.bounds.origin.x + p.bounds.size.width,
                      kSweptPane.origin.x + kSweptPane.size.width)
                << c.t;
        }
    }
    // The wave travels toward the bottom-right corner as the run goes on.
    auto mean_diagonal = [](float t) {
        const auto pts = grid_sweep_points(kSweptPane, 16, t);
        float sum = 0;
        for (const auto& p : pts)
            sum += p.bounds.origin.x + p.bounds.origin.y;
        return sum / static_cast<float>(pts.size());
    };
    EXPECT_LT(mean_diagonal(0.2f), mean_diagonal(0.6f));
}

// The frame's "pane-grid" is an element of its own inside the pane's working layer, and its
// painting follows the animation's clock: later in a run the lit points are fainter.
TEST(GridSweep, TheSweepElementPaintsFainterAsItsRunGoesOn) {
    gui::TestAppContext cx;
    auto w = gui::TestWindow::open(cx, [](gui::Window&, gui::App&) {
        return gui::AnyElement(
            gui::div().size_full().relative().child(grid_sweep_element(3, 0x7DB7F5)));
    });
    w.run_until_parked();
    const std::string tree = w.element_tree();
    const auto working = tree.find("pane-working");
    const auto grid = tree.find("pane-grid");
    ASSERT_NE(working, std::string::npos) << tree;
    ASSERT_NE(grid, std::string::npos) << tree;
    EXPECT_LT(working, grid) << "the sweep sits inside the working layer";

    auto brightest = [&] {
        float alpha = 0;
        size_t count = 0;
        for (const auto& p : w.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind))
                if (const auto* c = std::get_if<gui::Hsla>(&q->background)) {
                    alpha = std::max(alpha, c->a);
                    ++count;
                }
        return std::make_pair(count, alpha);
    };
    const auto run = std::chrono::duration<float>(kGridSweepSeconds);
    auto at = [&](float fraction) {
        cx.advance_clock(std::chrono::duration_cast<gui::Duration>(run * fraction));
        w.native().on_frame();
        return brightest();
    };
    const auto early = at(0.3f);
    const auto late = at(0.5f);  // 0.8 of the run
    ASSERT_GT(early.first, 0u);
    ASSERT_GT(late.first, 0u);
    EXPECT_LT(late.second, early.second);
    EXPECT_TRUE(w.window().animation_frame_requested()) << "the sweep repeats";
}

}  // namespace
}  // namespace zephrin::pane_group
