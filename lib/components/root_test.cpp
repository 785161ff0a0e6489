/*
 * Opens a Root in a small test window and checks tab cycling, the rem size and the painted
 * background. Three focusable squares serve as content, and colours are read from single pixels of
 * the rendered image.
 */
#include "components/root.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "components/theme/colors.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/input/keystroke.h"

namespace zephrin::components {
namespace {

class RootTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }
    // Undone after every test, so the one that turns transparency on does not affect those that
    // follow.
    void TearDown() override { theme::set_transparent_background_active(false); }

    // A Root around three focus stops.
    gui::TestWindow open() {
        root_ = cx_.new_entity<Root>(Root([this](gui::Window& w, gui::App&) -> gui::AnyElement {
            // The handles come from the window, so they are made in the first render and reused
            // later. New ones each frame would lose the focus the tests compare against.
            if (stops_.empty()) {
                for (int i = 0; i < 3; ++i) {
                    auto handle = w.focus_handle();
                    handle.tab_stop(true);
                    stops_.push_back(handle);
                }
            }
            auto row = gui::div().flex_row().size_full();
            for (size_t i = 0; i < stops_.size(); ++i)
                row = std::move(row).child(gui::div()
                                               .id(gui::ElementId("stop", int(i)))
                                               .track_focus(stops_[i])
                                               .size(gui::px(10)));
            return row;
        }));
        return gui::TestWindow::open(cx_,
                                     [this](gui::Window&, gui::App&) -> gui::AnyElement {
                                         // Once a test resets root_, a redraw shows an empty div
                                         // instead of reading an empty optional.
                                         return root_ ? gui::view(*root_)
                                                      : gui::AnyElement(gui::div());
                                     },
                                     {200, 100});
    }
    gui::TestAppContext cx_;
    std::optional<gui::Entity<Root>> root_;
    std::vector<gui::FocusHandle> stops_;
};

TEST_F(RootTest, TabAndShiftTabCycleFocusStops) {
    auto window = open();
    // Relies on open() having drawn a frame, as stops_ is filled while rendering.
    window.window().focus(stops_[0]);
    window.run_until_parked();
    window.simulate_keystroke("tab");
    EXPECT_TRUE(window.window().is_focused(stops_[1]));
    window.simulate_keystroke("tab");
    EXPECT_TRUE(window.window().is_focused(stops_[2]));
    window.simulate_keystroke("shift-tab");
    EXPECT_TRUE(window.window().is_focused(stops_[1]));
}

TEST_F(RootTest, ReleasedRootIgnoresTab) {
    auto window = open();
    window.window().focus(stops_[0]);
    window.run_until_parked();
    // Keys still go through the last frame's tree, whose listener finds its Root gone.
    auto weak = root_->downgrade();
    // Gives up the fixture's handle; the assertion below makes sure no other one keeps the Root
    // alive.
    root_.reset();
    cx_.run_until_parked();
    ASSERT_FALSE(weak.upgrade());
    window.window().handle_platform_input(gui::KeyDownEvent{gui::parse_keystroke("tab"), false});
    EXPECT_TRUE(window.window().is_focused(stops_[0]));
}

TEST_F(RootTest, PaintsTheThemeBackgroundAndSetsTheRemSize) {
    // Changed before the window opens, so the first render already uses it.
    theme::Theme::global_mut(cx_).font_size = 20;
    auto window = open();
    EXPECT_EQ(window.window().rem_size(), 20.f);
    auto pixels = window.render_rgba();
    // Byte offset of the pixel at x 150, y 50 in an image 200 wide with four bytes per pixel:
    // 40600. The squares end at x 30, so only background is there.
    size_t at = (50 * 200 + 150) * 4;
    EXPECT_EQ(pixels[at], 0x0f);
    EXPECT_EQ(pixels[at + 1], 0x0f);
    EXPECT_EQ(pixels[at + 2], 0x0f);
}

TEST_F(RootTest, TransparentBackgroundLeavesTheWindowClear) {
    theme::set_transparent_background_active(true);
    // Applied after the flag is set and before the first render, so Root paints with the resulting
    // background.
    theme::Theme::apply_palette(cx_);
    auto window = open();
    auto pixels = window.render_rgba(gui::transparent_black());
    size_t at = (50 * 200 + 150) * 4;
    // The fourth byte is alpha; zero means Root left the transparent clear colour as it was.
    EXPECT_EQ(pixels[at + 3], 0);
}

}  // namespace
}  // namespace zephrin::components
