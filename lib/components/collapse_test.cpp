/*
 * Draws a Collapse around a child 80 pixels high and checks its height and its requests for
 * frames. The content callback reads the fixture's fields when it runs, so a test sets them before
 * open() or refreshes the window afterwards.
 */
#include "components/collapse.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::components {
namespace {

class CollapseTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }
    gui::TestWindow open() {
        auto w = gui::TestWindow::open(
            cx_,
            [this](gui::Window&, gui::App&) -> gui::AnyElement {
                if (!show_)
                    return gui::div();
                return gui::div()
                    .flex_col()
                    .w(gui::px(100))
                    .child(Collapse("section", gui::div().id("content").h(gui::px(80)).w_full(),
                                    progress_, animating_));
            },
            {100, 200});
        w.window().set_record_element_tree(true);
        w.window().refresh();
        w.run_until_parked();
        return w;
    }
    // The name is the one debug_name() builds from the id "section". Call this only after a
    // recorded draw that contained the Collapse, since the result is dereferenced at once.
    float height(gui::TestWindow& w) { return w.element_bounds("collapse#section")->size.height; }
    gui::TestAppContext cx_;
    float progress_{0.5f};
    bool animating_{false};
    bool show_{true};
};

TEST_F(CollapseTest, TheFirstFrameOfAnIdHasNothingMeasured) {
    // Hiding the Collapse while the window opens keeps the draws in open() from measuring it, so
    // the draw below is the first for its id. That one computes 0 * 0.5 = 0 and then stores 80;
    // the next computes 80 * 0.5 = 40.
    show_ = false;
    auto window = open();
    show_ = true;
    window.window().refresh();
    window.draw();
    EXPECT_FLOAT_EQ(height(window), 0);
    window.window().refresh();
    window.draw();
    EXPECT_FLOAT_EQ(height(window), 40);
}

TEST_F(CollapseTest, FullProgressTakesTheNaturalHeight) {
    progress_ = 1;
    auto window = open();
    EXPECT_FLOAT_EQ(height(window), 80);
}

TEST_F(CollapseTest, ZeroProgressIsZeroHighAndAnimationAsksForFrames) {
    progress_ = 0;
    animating_ = true;
    auto window = open();
    EXPECT_FLOAT_EQ(height(window), 0);
    EXPECT_TRUE(window.window().animation_frame_requested());
}

TEST_F(CollapseTest, NotAnimatingRequestsNoFrames) {
    progress_ = 0.5f;
    animating_ = false;
    auto window = open();
    EXPECT_FALSE(window.window().animation_frame_requested());
}

}  // namespace
}  // namespace zephrin::components
