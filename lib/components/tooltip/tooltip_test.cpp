#include "components/tooltip/tooltip.h"

#include <gtest/gtest.h>

#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::components::tooltip {
namespace {

// A window with one target whose tooltip is `text`.
struct Target {
    std::string text;
    gui::AnyElement render(gui::Window&, gui::Context<Target>&) {
        return gui::div().size_full().child(
            gui::div().id("target").w(gui::px(80)).h(gui::px(24)).tooltip(text_tooltip(text)));
    }
};

class TooltipCardTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // The card shown for `text` after the pointer rests on the target.
    std::optional<gui::Bounds<>> card_for(std::string text) {
        auto target = cx_.new_entity<Target>(Target{std::move(text)});
        auto root = cx_.new_entity<components::Root>(components::Root::wrapping(target));
        auto window = gui::TestWindow::open(cx_, gui::root_view(root), {800, 600});
        window.run_until_parked();
        auto b = window.element_bounds("div#target");
        if (!b) return std::nullopt;
        window.simulate_mouse_move(b->center());
        cx_.advance_clock(gui::kTooltipDelay);
        window.run_until_parked();
        return window.element_bounds("div#tooltip-card");
    }

    gui::TestAppContext cx_;
};

TEST_F(TooltipCardTest, ALongTextWrapsInsideACardNoWiderThanTwentyRem) {
    auto short_card = card_for("Settings");
    ASSERT_TRUE(short_card);
    EXPECT_LT(short_card->size.width, 20 * 16);

    auto long_card = card_for(std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z'));
    ASSERT_TRUE(long_card);
    EXPECT_LE(long_card->size.width, 20 * 16);
    // One line is 1 rem high plus 0.25 rem of padding above and below.
    EXPECT_GT(long_card->size.height, short_card->size.height + 8) << "the text wraps onto more lines";
}

}  // namespace
}  // namespace zephrin::components::tooltip
