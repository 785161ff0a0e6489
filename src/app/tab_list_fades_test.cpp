// The tab list's edge bands: a gradient over the list's bottom edge while rows lie below it, over
// its top edge once rows are scrolled away above, each fading in over 160 ms.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "app/test_support/app_window_fixture.h"

namespace zephrin::app {
namespace {

using testing::centre;

// Painted quads are read back from the scene, so nothing here asks the list about its own state.
// Call settle before bands: a frame taken earlier could catch a fade midway.
struct TabListFadesTest : testing::SidebarTest {
    // Which edges of `list` a gradient band is painted over.
    std::pair<bool, bool> bands(const gui::TestWindow& w, gui::Bounds<> list) {
        // A band is recognised by geometry alone: a gradient quad with the list's left edge and
        // width, to within half a pixel, whose top or bottom meets the list's. Gradients of
        // another width, elsewhere in the window, are passed over.
        bool top = false, bottom = false;
        for (const auto& p : w.scene().primitives()) {
            const auto* quad = std::get_if<gui::Quad>(&p.kind);
            if (!quad || !std::holds_alternative<gui::LinearGradient>(quad->background))
                continue;
            const auto& b = quad->bounds;
            if (std::abs(b.origin.x - list.origin.x) > 0.5f ||
                std::abs(b.size.width - list.size.width) > 0.5f)
                continue;
            top |= std::abs(b.origin.y - list.origin.y) < 0.5f;
            bottom |=
                std::abs(b.origin.y + b.size.height - (list.origin.y + list.size.height)) < 0.5f;
        }
        return {top, bottom};
    }
    void settle(gui::TestWindow& w) {
        // Twenty frames of 16 ms make 320 ms, twice the 160 ms fade. Drawing after each step lets
        // the animation advance frame by frame.
        for (int i = 0; i < 20; ++i) {
            cx.advance_clock(std::chrono::milliseconds(16));
            w.draw();
        }
    }
};

TEST_F(TabListFadesTest, BandsMarkTheEdgesBeyondWhichRowsAreScrolled) {
    app_state::SessionState s = three_tab_session();
    for (int i = 0; i < 40; ++i)
        s.tabs.push_back(app_state::testing::tab_in(
            1, app_state::FilesState{"/tmp/app/more-" + std::to_string(i)}));
    auto w = open(s);
    settle(w);
    auto list = w.element_bounds("div#sidebar-tabs-frame");
    ASSERT_TRUE(list) << w.element_tree();
    EXPECT_EQ(bands(w, *list), std::make_pair(false, true)) << "at the top: rows lie below only";

    w.simulate_scroll(centre(*list), {0, -200});
    settle(w);
    EXPECT_EQ(bands(w, *list), std::make_pair(true, true)) << "in the middle: rows on both sides";

    // The distance is far more than the rows can take up, so the list stops at its end whatever
    // the row height.
    w.simulate_scroll(centre(*list), {0, -100000});
    settle(w);
    EXPECT_EQ(bands(w, *list), std::make_pair(true, false)) << "at the end: rows above only";
}

TEST_F(TabListFadesTest, AListThatFitsShowsNoBand) {
    auto w = three_tabs();
    settle(w);
    auto list = w.element_bounds("div#sidebar-tabs-frame");
    ASSERT_TRUE(list) << w.element_tree();
    EXPECT_EQ(bands(w, *list), std::make_pair(false, false));
}

}  // namespace
}  // namespace zephrin::app
