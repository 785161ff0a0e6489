/*
 * Drives a real title bar in a test window with simulated pointer events and reads the outcome
 * from the fake native window: how many moves were started and whether it is maximised. Each test
 * opens its own window through `open()`, which returns once a frame has been drawn. The bar is 34
 * px high at the top of a 400 by 200 window, so y = 17 is its middle and y = 150 lies below it.
 */
#include "components/title_bar.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"

namespace zephrin::components {
namespace {

class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }
    gui::TestWindow open() {
        auto w = gui::TestWindow::open(cx_,
                                       [](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                           return gui::div().size_full().flex_col().child(
                                               title_bar().child("Zephrin").render(w, app));
                                       },
                                       {400, 200});
        // Switched on before the refresh, so that the frame drawn next is recorded and
        // `element_tree()` has something to return.
        w.window().set_record_element_tree(true);
        w.window().refresh();
        w.run_until_parked();
        return w;
    }
    gui::TestAppContext cx_;
};

TEST_F(TitleBarTest, PressingAndMovingStartsOneSystemMove) {
    auto window = open();
    window.simulate_mouse_down({200, 17});
    window.simulate_mouse_move({210, 17}, gui::MouseButton::Left);
    // The first move used up the press, so this one finds the flag cleared.
    window.simulate_mouse_move({220, 17}, gui::MouseButton::Left);
    EXPECT_EQ(window.native().window_moves(), 1) << "one press moves the window at most once";
    window.simulate_mouse_up({220, 17});
    window.simulate_mouse_move({230, 17});
    EXPECT_EQ(window.native().window_moves(), 1) << "after the release, moving does not move";
}

TEST_F(TitleBarTest, AClickWithoutMovementChangesNothing) {
    auto window = open();
    window.simulate_click({200, 17});
    // The click's release already cleared the flag, and a click count of 1 doesn't maximise.
    window.simulate_mouse_move({200, 17});
    EXPECT_EQ(window.native().window_moves(), 0);
    EXPECT_FALSE(window.native().is_maximized());
}

TEST_F(TitleBarTest, APressElsewhereForgetsThePress) {
    auto window = open();
    window.simulate_mouse_down({200, 17});
    // This press lands outside the bar and clears the flag there, although no release was sent.
    window.simulate_mouse_down({200, 150});
    window.simulate_mouse_move({210, 17});
    EXPECT_EQ(window.native().window_moves(), 0);
}

TEST_F(TitleBarTest, DoubleClickMaximisesAndRestores) {
    auto window = open();
    // The last argument is the click count; the bar acts on the release, and only when the count
    // is 2.
    window.simulate_mouse_down({200, 17}, gui::MouseButton::Left, 2);
    window.simulate_mouse_up({200, 17}, gui::MouseButton::Left, 2);
    EXPECT_TRUE(window.native().is_maximized());
    window.simulate_mouse_down({200, 17}, gui::MouseButton::Left, 2);
    window.simulate_mouse_up({200, 17}, gui::MouseButton::Left, 2);
    EXPECT_FALSE(window.native().is_maximized());
}

TEST_F(TitleBarTest, FullScreenAddsSpacingInsideTheBar) {
    auto window = open();
    auto bar = window.element_tree();
    EXPECT_NE(bar.find("div#bar 80,0"), std::string::npos) << bar;
    window.native().set_state(gui::WindowState::Fullscreen);
    // The bar asks for the full-screen state while it is being built, so the new spacing shows
    // only after another frame.
    window.window().refresh();
    window.run_until_parked();
    // The inner box starts at the same place; its content moves by 10.5 px.
    auto text = window.element_bounds("text \"Zephrin\"");
    ASSERT_TRUE(text);
    // 80 px of padding on the bar plus 10.5 px on the inner box.
    EXPECT_FLOAT_EQ(text->origin.x, 90.5f);
}

}  // namespace
}  // namespace zephrin::components
