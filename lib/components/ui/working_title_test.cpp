/*
 * Checks the sweep length as a plain function of the title, then the search row in a window at
 * both sizes. The second test reads laid-out bounds first and clicks afterwards, so that the focus
 * seen at the end can only come from the press.
 */
#include "components/ui/working_title.h"

#include <gtest/gtest.h>

#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::ui {
namespace {

TEST(WorkingTitle, TheSweepTakesLongerForLongerTitlesUpToTwelveClusters) {
    using std::chrono::milliseconds;
    struct Case {
        const char* title;
        milliseconds period;
    };
    // The third title has six code points but three clusters, and the last joins three code points
    // into one, so counting either bytes or code points would fail. The long title is past the
    // cap: 1000 + 12 * 125 = 2500.
    const Case cases[] = {
        {"", milliseconds(1000)},
        {"abc", milliseconds(1375)},
        {"e\u0301e\u0301e\u0301", milliseconds(1375)},  // clusters, not code points
        {"Refactoring the session store for good", milliseconds(2500)},
        {"\U0001F469\u200D\U0001F4BB", milliseconds(1125)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(working_sweep_period(c.title), c.period) << c.title;
}

TEST(SearchField, TheIconIsSmallerWhenCompactAndAPressOnTheRowFocusesTheInput) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "normal");
        gui::TestAppContext cx;
        components::testing::install_widget_environment(cx);
        std::optional<gui::Entity<components::InputState>> input;
        auto window = gui::TestWindow::open(
            cx,
            [&](gui::Window& w, gui::App& app) -> gui::AnyElement {
                // The callback runs for each frame, so the input is created once and reused; a new
                // one each time would lose the focus being tested.
                if (!input)
                    input = app.new_entity<components::InputState>(
                        [&](gui::Context<components::InputState>& icx) {
                            return components::InputState(w, icx);
                        });
                auto field = search_field::SearchField::create("field", *input, app);
                field.compact = compact;
                return gui::div()
                    .p(gui::px(10))
                    .w(gui::px(300))
                    .child(std::move(field).render(w, app));
            },
            {400, 200});
        window.run_until_parked();
        auto row = window.element_bounds("div#field");
        auto box = window.element_bounds("input");
        ASSERT_TRUE(row && box) << window.element_tree();
        // 1.875 rem at 16 px.
        EXPECT_FLOAT_EQ(row->size.height, 30);
        // Padding, the icon's box (18 px, or 14 when compact) and the gap come before the input.
        EXPECT_FLOAT_EQ(box->origin.x - row->origin.x, 9 + (compact ? 14 : 18) + 8);
        EXPECT_FALSE(cx.read(*input).is_focused(window.window()));
        // 4 px from the left edge is inside the 9 px padding, so the press lands on the row and
        // not on the icon or the input.
        window.simulate_click({row->origin.x + 4, row->center().y});
        EXPECT_TRUE(cx.read(*input).is_focused(window.window()));
    }
}

}  // namespace
}  // namespace zephrin::ui
