/*
 * Checks the layout, colour and press handling of the search row that ui_search_input_row builds
 * around a query input. A stub input of fixed height stands in the row, so offsets can be computed
 * by hand, and it counts focus calls so that a press can be observed.
 */
#include "components/list/shared_rows.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::components::list {
namespace {

// A query input that counts the times it was asked to take the keys.
class CountingInput final : public QueryInput {
public:
    std::string text(const gui::App&) const override { return {}; }
    void set_placeholder(const std::string&, gui::App&) override {}
    gui::AnyElement element() const override {
        // The fixed id lets the test look up the input's bounds, and w_full makes it take the
        // width that the row leaves over.
        return gui::div().id("query").h(gui::px(20)).w_full();
    }
    void focus(gui::Window&, gui::App&) override { ++focused; }
    void set_text(const std::string&, gui::App&) override {}
    gui::Subscription on_change(std::function<void(gui::App&)>, gui::App&) override {
        return gui::Subscription([] {});
    }
    int focused{0};
};

// The order matters: the geometry and pixels are read first, then a press with the input alive,
// then one after it is gone.
TEST(SearchRow, ADarkRoundedRowWhosePressAnywherePutsTheCaretInTheInput) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx);
    auto input = std::make_shared<CountingInput>();
    auto window = gui::TestWindow::open(cx,
                                        [&](gui::Window&, gui::App&) -> gui::AnyElement {
                                            return gui::div()
                                                .p(gui::px(10))
                                                .w(gui::px(300))
                                                .child(ui_search_input_row("search", input.get()));
                                        },
                                        {400, 200});
    window.run_until_parked();
    auto row = window.element_bounds("div#search");
    auto query = window.element_bounds("div#query");
    ASSERT_TRUE(row && query);
    EXPECT_FLOAT_EQ(row->size.height, 30);
    // The search icon's 18 px box and the gap come before the input.
    EXPECT_FLOAT_EQ(query->origin.x - row->origin.x, 9 + 18 + 8);

    auto pixels = window.render_rgba();
    // Rows of 400 pixels with 4 bytes each. The row starts at (10, 10) and is 30 high, so the
    // probe is (14, 25) and the index is (25 * 400 + 14) * 4 = 40056. Four pixels in is still left
    // of the icon, so the background is read.
    size_t at =
        (static_cast<size_t>(row->center().y) * 400 + static_cast<size_t>(row->origin.x + 4)) * 4;
    EXPECT_EQ(pixels[at], 0x17);
    EXPECT_EQ(pixels[at + 1], 0x17);
    EXPECT_EQ(pixels[at + 2], 0x17);

    // The press lands in the left padding, outside the input's own element, so the count can rise
    // only if the row passes the press on.
    window.simulate_click({row->origin.x + 4, row->center().y});
    EXPECT_EQ(input->focused, 1);

    // A press that reaches the row after its list let the input go does nothing.
    std::weak_ptr<CountingInput> gone = input;
    input.reset();
    window.simulate_click({row->origin.x + 4, row->center().y});
    // The test held the one owning pointer, so this fails if the row had kept the input alive.
    EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace zephrin::components::list
