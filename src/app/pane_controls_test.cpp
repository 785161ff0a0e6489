// The pane's folded "more" button and the controls it unfolds into, as the pointer finds them.

#include <gtest/gtest.h>

#include <chrono>

#include "app/test_support/app_window_fixture.h"
#include "assets/asset_source.h"
#include "gui/element/svg.h"

namespace zephrin::app {
namespace {

using testing::AppWindowTest;
using testing::centre;

// Resting on "more" unfolds the controls, and their reveal runs to its end although the panes'
// tree is kept between frames: the surface grows to the whole row, so the buttons on it are seen
// (not a blank square where "more" was).
TEST_F(AppWindowTest, TheUnfoldingControlsRevealToTheWholeRow) {
    cx.app().set_global(gui::AssetSourceGlobal{assets::embedded_asset_source()});
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    auto more = w.element_bounds("div#reveal-pane-controls#1");
    ASSERT_TRUE(more);
    w.simulate_mouse_move(centre(*more));
    w.run_until_parked();
    for (int i = 0; i < 12; ++i) {
        cx.advance_clock(std::chrono::milliseconds(16));
        w.native().on_frame();
    }
    auto row = w.element_bounds("div#pane-controls-row#1");
    ASSERT_TRUE(row) << w.element_tree();
    bool surface = false;
    int icons = 0;
    for (const auto& p : w.scene().primitives()) {
        if (const auto* q = std::get_if<gui::Quad>(&p.kind))
            surface = surface || q->bounds == *row;
        // The buttons' glyphs, faded in to their full colour.
        if (const auto* svg = std::get_if<gui::MonochromeSvg>(&p.kind))
            if (row->contains(svg->bounds.center()) && svg->color.a > 0.99f)
                ++icons;
    }
    EXPECT_TRUE(surface) << "the surface under the controls is as wide as their row";
    EXPECT_GE(icons, 3) << "split right, split down and close are drawn";
}

}  // namespace
}  // namespace zephrin::app
