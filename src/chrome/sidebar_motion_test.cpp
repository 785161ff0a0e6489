/*
 * Checks the slide's timing and the chrome geometry with plain numbers, with no application or
 * window. Motions get explicit time points and layouts get a hand-filled ChromeInputs, so the
 * results don't depend on a clock. Fields a test leaves alone keep their defaults: zoom 16 (scale
 * 1), horizontal tabs and a closed file tree on the right.
 */
#include "chrome/sidebar_motion.h"

#include <gtest/gtest.h>

namespace zephrin::chrome {
namespace {

using namespace std::chrono_literals;

TEST(SidebarMotion, AReversalMidWayContinuesFromWhereTheSidebarIs) {
    gui::TimePoint t0{1h};
    // At rest and closed: the start lies a full slide back and `from` already equals the target.
    Motion m{t0 - kSidebarSlide, 0, false};
    EXPECT_FLOAT_EQ(m.position(t0), 0);
    m.retarget(true, t0);
    // Half the time gives 1 − 0.5^5 = 0.96875.
    float mid = m.position(t0 + 70ms);
    EXPECT_GT(mid, 0.9f);  // fifth-power ease-out: most of the way after half the time
    EXPECT_LT(mid, 1.f);
    m.retarget(false, t0 + 70ms);
    EXPECT_FLOAT_EQ(m.from, mid);
    EXPECT_FLOAT_EQ(m.position(t0 + 70ms), mid);
    // The reversal gets a full 140 ms of its own, however short the way back. The limit is
    // exclusive: moving at 139 ms, done at 140.
    EXPECT_TRUE(m.moving(t0 + 70ms + 139ms));
    EXPECT_FALSE(m.moving(t0 + 70ms + 140ms));
    EXPECT_FLOAT_EQ(m.position(t0 + 70ms + 140ms), 0);
    // A clock before the start holds the sidebar where it was and counts as moving.
    EXPECT_FLOAT_EQ(m.position(t0), mid);
    EXPECT_TRUE(m.moving(t0));
    // Retargeting to where it is heading already changes nothing.
    Motion same = m;
    // A second later, so a retarget that wrongly took effect would show in `started`.
    same.retarget(false, t0 + 1s);
    EXPECT_EQ(same.started, m.started);
}

TEST(ChromeInsets, SidebarLimitsScaleWithZoomAndTheTopBarNeverShrinksBelow32) {
    ChromeInputs in;
    // Wide enough that the window never limits the sidebar: even at zoom 32, 3000 − 1 − 440 − 126
    // = 2433 is well above the 720 maximum.
    in.viewport = {3000, 900};
    in.tabs = 1;
    in.vertical_tabs = true;
    struct Case {
        float zoom, width_setting;
        float sidebar, bar;
    };
    // Zoom 32 doubles the limits to 440 and 720. Zoom 8 halves the minimum to 110, but the bar, 16
    // by scale, is held at 32.
    const Case cases[] = {
        {16, 100, 220, 32},   // raised to the minimum
        {16, 1000, 360, 32},  // held at the maximum
        {32, 100, 440, 64},  {32, 1000, 720, 64}, {8, 100, 110, 32},
    };
    for (const auto& c : cases) {
        in.zoom_font_size = c.zoom;
        in.tab_sidebar_width = c.width_setting;
        ChromeInsets out = compute_chrome_insets(in);
        EXPECT_FLOAT_EQ(out.tab_sidebar_width, c.sidebar) << c.zoom << " " << c.width_setting;
        EXPECT_FLOAT_EQ(out.bar_height, c.bar) << c.zoom;
    }
    // Collapsed: the rail is 48 px at zoom 16 and 96 px at zoom 32.
    in.tabs = 0;
    in.vertical_tabs = false;
    in.zoom_font_size = 32;
    EXPECT_FLOAT_EQ(compute_chrome_insets(in).tab_sidebar_width, 96);
}

TEST(ChromeInsets, ANarrowWindowStillGetsTheMinimumSidebar) {
    ChromeInputs in;
    // Only 153 px would be left for the sidebar, so the 220 minimum applies. Its divider puts
    // content at 221 and leaves 279; margins of 8 make the pane area start at 229 and measure 279
    // − 16 = 263 by 400 − 16 = 384.
    in.viewport = {500, 400};
    in.tabs = 1;
    in.vertical_tabs = true;
    ChromeInsets out = compute_chrome_insets(in);
    EXPECT_FLOAT_EQ(out.tab_sidebar_width, 220);
    EXPECT_FLOAT_EQ(out.content_left, 221);
    EXPECT_FLOAT_EQ(out.content_top, 0);
    EXPECT_FLOAT_EQ(out.available_width, 279);
    EXPECT_FLOAT_EQ(out.content_width, 279);
    EXPECT_EQ(out.pane_area, (gui::Bounds<>{{229, 8}, {263, 384}}));
}

TEST(ChromeInsets, TinyPaneAreasGetSmallerMargins) {
    ChromeInputs in;
    in.viewport = {800, 43};  // top bar 33 px, 10 px left
    ChromeInsets out = compute_chrome_insets(in);
    EXPECT_FLOAT_EQ(out.content_top, 33);
    EXPECT_FLOAT_EQ(out.content_height, 10);
    // Half of the 10 px is the margin: 33 + 5 = 38, with no height left.
    EXPECT_FLOAT_EQ(out.pane_area.origin.y, 38);
    EXPECT_FLOAT_EQ(out.pane_area.size.height, 0);
}

TEST(ChromeInsets, TheFileTreeSlidesInOnEitherSide) {
    ChromeInputs in;
    in.viewport = {1200, 800};
    in.file_tree = 0.5f;
    in.file_tree_visible = true;
    in.file_tree_width = 300;
    ChromeInsets right = compute_chrome_insets(in);  // horizontal tabs: rail on the left
    EXPECT_TRUE(right.file_tree_shown);
    EXPECT_FLOAT_EQ(right.file_tree_full_width, 300);
    EXPECT_FLOAT_EQ(right.file_tree_width, 150);
    // The 48 px rail and its divider take 49 px; the half-open tree's 150 px end at the window's
    // right edge.
    EXPECT_FLOAT_EQ(right.file_tree_x, 49 + (1200 - 49) - 150);
    EXPECT_FLOAT_EQ(right.file_tree_divider_x, right.file_tree_x - 1);
    EXPECT_FLOAT_EQ(right.file_tree_slide, 0);
    EXPECT_FLOAT_EQ(right.content_width, (1200 - 49) - 150 - 0.5f) << "beside the tree";

    in.file_tree_on_left = true;
    ChromeInsets left = compute_chrome_insets(in);
    EXPECT_FLOAT_EQ(left.file_tree_x, 0);
    EXPECT_FLOAT_EQ(left.file_tree_divider_x, 150);
    EXPECT_FLOAT_EQ(left.file_tree_slide, -150);
    // The tree's 150 px plus half a pixel of divider.
    EXPECT_FLOAT_EQ(left.content_left, 150.5f);
    EXPECT_FLOAT_EQ(left.tab_sidebar_x, 1200 - 48);
    EXPECT_FLOAT_EQ(left.tab_divider_x, 1200 - 49);
}

TEST(ChromeInsets, TheBottomBarTakesItsRowOnlyWithHorizontalTabs) {
    ChromeInputs in;
    in.viewport = {800, 600};
    in.tab_bar_on_bottom = true;
    ChromeInsets out = compute_chrome_insets(in);
    EXPECT_TRUE(out.tab_bar_bottom);
    EXPECT_FLOAT_EQ(out.content_height, 600 - 33 - 33);
    // Halfway through a slide with the setting still horizontal: the position alone turns
    // `vertical` on and the bottom bar off.
    in.tabs = 0.5f;
    out = compute_chrome_insets(in);
    EXPECT_FALSE(out.tab_bar_bottom);
    EXPECT_TRUE(out.vertical);
}

}  // namespace
}  // namespace zephrin::chrome
