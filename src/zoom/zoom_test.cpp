/*
 * Checks that the zoom, the settings and the theme agree after each kind of change, and that panes
 * follow or keep their sizes as per-pane zoom demands. The fixture installs real globals in a test
 * app; tests change them through the zoom functions or fired actions and read them back through
 * the small accessors. A `PaneZoom` built by hand plays the part of an open pane.
 */
#include "zoom/zoom.h"

#include <gtest/gtest.h>

#include "common/actions.h"
#include "components/theme/theme.h"
#include "gui/input/key_dispatch.h"
#include "gui/test/test_app_context.h"
#include "settings/settings_global.h"

namespace zephrin::zoom {
namespace {

struct ZoomTest : ::testing::Test {
    gui::TestAppContext cx;

    // Order matters: `Zoom::install` reads the settings and writes the theme, so both must exist
    // before it.
    ZoomTest() {
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        components::theme::Theme::install(cx.app());
        Zoom::install(cx.app());
    }
    const settings::Config& config() { return settings::current_config(cx.app()); }
    const Zoom& zoom() { return Zoom::global(cx.app()); }
    float theme_size() { return components::theme::Theme::global(cx.app()).font_size; }
};

TEST_F(ZoomTest, BaseStepsKeepZoomSettingAndThemeTogether) {
    Zoom::set_font_size(cx.app(), 17);
    EXPECT_EQ(zoom().font_size, 17.0f);
    EXPECT_EQ(config().font_size, 17.0f);
    EXPECT_EQ(theme_size(), 17.0f);
    // 17 / 16 * 13 is exact in binary, so plain equality holds.
    EXPECT_EQ(derived_terminal_size(17), 13.8125f);

    // Clamped at both ends, never refused.
    Zoom::set_font_size(cx.app(), 8);
    Zoom::set_font_size(cx.app(), 7);
    EXPECT_EQ(zoom().font_size, 8.0f);
    EXPECT_EQ(config().font_size, 8.0f);
    Zoom::set_font_size(cx.app(), 41);
    EXPECT_EQ(config().font_size, 40.0f);
}

TEST_F(ZoomTest, PaneStepsWithoutPerPaneZoomMoveTheBase) {
    float terminal = 13;
    zoom_pane_font(terminal, false, cx.app(), 14);
    EXPECT_FLOAT_EQ(zoom().font_size, 14.0f * 16.0f / 13.0f);
    EXPECT_EQ(terminal, 13.0f);  // it follows the base through the observer rule
    PaneZoom pane{13, 0};
    EXPECT_TRUE(pane.follow(zoom(), false));
    // The size went through a multiplication by 16/13 and back, so rounding may leave it slightly
    // off 14.
    EXPECT_NEAR(pane.size, 14.0f, 1e-5);

    float base = zoom().font_size;
    float tree = derived_file_tree_size(base);
    zoom_pane_font(tree, true, cx.app(), tree + 1);
    // The tree's reference equals the default base, so one step of a tree is one step of the base.
    EXPECT_FLOAT_EQ(zoom().font_size, base + 1);
}

TEST_F(ZoomTest, PerPaneZoomTogglesAndResets) {
    Zoom::set_font_size(cx.app(), 20);
    toggle_independent_zoom(cx.app());
    EXPECT_TRUE(zoom().independent);
    EXPECT_TRUE(config().independent_zoom);
    EXPECT_EQ(config().terminal_font_size, 16.25f);
    EXPECT_EQ(config().file_tree_font_size, 20.0f);

    PaneZoom other{16.25f, 0};
    float terminal = 16.25f;
    zoom_pane_font(terminal, false, cx.app(), 18);
    EXPECT_EQ(terminal, 18.0f);
    EXPECT_EQ(config().terminal_font_size, 18.0f);
    EXPECT_EQ(zoom().font_size, 20.0f);
    EXPECT_FALSE(other.follow(zoom(), false));  // other terminals keep their sizes

    // ResetZoom keeps per-pane sizes; ResetAllZoom brings every pane back.
    Zoom::set_font_size(cx.app(), 16);
    PaneZoom own{18, 0};
    // Base 16 derives 13, not 18, so a false result here shows that the pane's own size was kept.
    EXPECT_FALSE(own.follow(zoom(), false));
    reset_all_zoom(cx.app());
    EXPECT_EQ(config().terminal_font_size, 13.0f);
    EXPECT_EQ(config().file_tree_font_size, 16.0f);
    // Per-pane zoom is still on; the pane follows only because its seen generation, 0, is behind
    // the reset's.
    EXPECT_TRUE(own.follow(zoom(), false));
    EXPECT_EQ(own.size, 13.0f);

    // Off again: the per-pane settings stay; every pane takes its derived size.
    float kept = config().terminal_font_size;
    Zoom::set_font_size(cx.app(), 24);
    toggle_independent_zoom(cx.app());
    EXPECT_EQ(config().terminal_font_size, kept);
    EXPECT_TRUE(own.follow(zoom(), false));
    // 24 / 16 * 13 = 19.5: with per-pane zoom off the pane follows the base without any reset.
    EXPECT_EQ(own.size, 19.5f);
}

TEST_F(ZoomTest, ActionsReachTheApplicationLevelHandlers) {
    register_zoom_handlers(cx.app());
    auto& listeners = cx.app().default_global<gui::GlobalActionListeners>();
    // Calls the registered listeners directly, without a window or key press, so a type with no
    // listener must not be fired.
    auto fire = [&](const gui::Action& a) {
        gui::ActionPropagation p;
        for (const auto& l : *listeners.find(a.type()))
            l(a, p);
    };
    fire(::zoom::ZoomIn{});
    EXPECT_EQ(config().font_size, 17.0f);
    fire(::zoom::ZoomOut{});
    fire(::zoom::ZoomOut{});
    // One step in and two out from 16: 17, 16, 15.
    EXPECT_EQ(config().font_size, 15.0f);
    fire(::zoom::ResetZoom{});
    EXPECT_EQ(zoom().font_size, 16.0f);
    fire(ToggleIndependentZoom{});
    EXPECT_TRUE(zoom().independent);
}

}  // namespace
}  // namespace zephrin::zoom
