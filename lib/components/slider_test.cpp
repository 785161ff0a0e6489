/*
 * Checks the slider at two levels. The state tests build a SliderState, set its bounds by hand and
 * call move_to, so the arithmetic is tested without a window. The element tests render a Slider in
 * a test window and send mouse events, which covers the path from recorded bounds through the
 * handlers to the state.
 */
#include "components/slider.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::components {
namespace {

// The builders recompute after min, max and value in turn, so the last call sees the final range.
// For min 5 and max 1 the range is -4 and the percentage 0; for value 2 in 0..1 the value is
// clamped to 1 for the percentage only.
TEST(SliderState, PercentageFollowsTheClampedValue) {
    struct Case {
        const char* why;
        float min, max, value, expected;
    };
    const Case cases[] = {
        {"a value past max shows full", 0, 1, 2, 1},
        {"an empty range shows nothing", 5, 5, 5, 0},
        {"an inverted range shows nothing", 5, 1, 3, 0},
        {"a value below min shows nothing", 10, 20, 0, 0},
        {"midway", 0, 100, 25, 0.25f},
    };
    for (const auto& c : cases) {
        SliderState s = SliderState().min(c.min).max(c.max).value(c.value);
        EXPECT_FLOAT_EQ(s.percentage(), c.expected) << c.why;
        EXPECT_EQ(s.get_value(), c.value) << c.why << ": the builders do not clamp the value";
    }
}

class SliderMoveTest : public ::testing::Test {
protected:
    struct Case {
        const char* why;
        float min, max, step;
        gui::Bounds<> bar;
        float pointer_x;
        float value, percentage;
    };
    // Runs one move on a fresh state and checks the value, the percentage and that exactly one
    // Change carried the final value.
    void check(const Case& c) {
        gui::TestAppContext cx;
        auto state = cx.new_entity<SliderState>(SliderState().min(c.min).max(c.max).step(c.step));
        std::vector<float> changes;
        // The subscription is held in a local so that it lasts until the end of the check.
        auto sub = cx.app().subscribe<SliderEvent>(
            state, [&](const gui::Entity<SliderState>&, const SliderEvent& e, gui::App&) {
                changes.push_back(e.value);
            });
        // No element renders here, so the bounds must be set before the move that reads them.
        cx.update(state, [&](SliderState& s, gui::Context<SliderState>& scx) {
            s.set_bounds(c.bar);
            s.move_to(c.pointer_x, scx);
        });
        // Lets pending work finish, so the emitted event has reached the subscriber before the
        // list is read.
        cx.run_until_parked();
        EXPECT_FLOAT_EQ(cx.read(state).get_value(), c.value) << c.why;
        EXPECT_FLOAT_EQ(cx.read(state).percentage(), c.percentage) << c.why;
        // An ASSERT, because the next line indexes the first element.
        ASSERT_EQ(changes.size(), 1u) << c.why;
        EXPECT_FLOAT_EQ(changes[0], c.value) << c.why;
    }
};

TEST_F(SliderMoveTest, PointerPositionSnapsTheValueButNotTheThumb) {
    // The bar starts at x 10 and is 100 wide: pointer 47.6 gives (47.6 - 10) / 100 = 0.376, a raw
    // value of 37.6 and a snapped one of 38.
    const gui::Bounds<> bar{{10, 0}, {100, 20}};
    const Case cases[] = {
        {"37.6 % with step 1 snaps to 38", 0, 100, 1, bar, 47.6f, 38, 0.376f},
        {"left of the bar is min", 0, 100, 1, bar, -50, 0, 0},
        {"right of the bar is max", 0, 100, 1, bar, 500, 100, 1},
        {"a fine step keeps the position", 0, 1, 0.0001f, bar, 35, 0.25f, 0.25f},
    };
    for (const auto& c : cases)
        check(c);
}

TEST_F(SliderMoveTest, AZeroWidthBarAndAZeroStepStayFinite) {
    const Case cases[] = {
        {"a bar not laid out yet takes the value to min", 0, 100, 1, {{10, 0}, {0, 0}}, 40, 0, 0},
        {"a step of 0 leaves the value unsnapped",
         0,
         100,
         0,
         {{0, 0}, {100, 20}},
         37.5f,
         37.5f,
         0.375f},
        {"a negative step is treated like 0", 0, 100, -1, {{0, 0}, {100, 20}}, 20, 20, 0.2f},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(SliderElement, PressingTheBarMovesTheValueUnlessDisabled) {
    gui::TestAppContext cx;
    testing::install_widget_environment(cx);
    auto state = cx.new_entity<SliderState>(SliderState());
    // Captured by reference, so a later render sees the changed flag.
    bool disabled = false;
    auto window =
        gui::TestWindow::open(cx,
                              [&](gui::Window&, gui::App& app) -> gui::AnyElement {
                                  return gui::div()
                                      .w(gui::px(200))
                                      .p(gui::px(0))
                                      .child(Slider(state).disabled(disabled).render(app));
                              },
                              {200, 40});
    // The slider fills the 200 px window, so x 50 is a quarter of the bar: 25 of the default
    // 0..100.
    window.simulate_click({50, 10});
    EXPECT_FLOAT_EQ(cx.read(state).get_value(), 25);
    EXPECT_EQ(cx.read(state).bounds().size.width, 200);
    disabled = true;
    // The handlers belong to the last render; without a new one the enabled slider would still
    // take the click, and x 150 would set 75.
    window.window().refresh();
    window.simulate_click({150, 10});
    EXPECT_FLOAT_EQ(cx.read(state).get_value(), 25);
}

TEST(SliderElement, DraggingTheThumbFollowsThePointer) {
    gui::TestAppContext cx;
    testing::install_widget_environment(cx);
    // Value 50 puts the middle of the thumb at x 100, where the press lands. Releasing at 150 of
    // 200 leaves 75.
    auto state = cx.new_entity<SliderState>(SliderState().value(50));
    auto window = gui::TestWindow::open(
        cx,
        [&](gui::Window&, gui::App& app) -> gui::AnyElement { return Slider(state).render(app); },
        {200, 40});
    window.simulate_mouse_down({100, 10});
    window.simulate_mouse_move({120, 10}, gui::MouseButton::Left);
    window.simulate_mouse_move({150, 10}, gui::MouseButton::Left);
    window.simulate_mouse_up({150, 10});
    EXPECT_FLOAT_EQ(cx.read(state).get_value(), 75);
}

}  // namespace
}  // namespace zephrin::components
