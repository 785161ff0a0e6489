/*
 * Shows tooltips the way a user gets them: the pointer moves onto a target, the test clock passes
 * the tooltip delay, and the card is looked up by its element id. One test measures the card for a
 * short and a long text; the other renders a window and samples pixels near the card's corners.
 * Sizes in pixels assume a rem of 16 px.
 */
#include "components/tooltip/tooltip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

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
        // Each call opens a window of its own, so cards measured in the same test don't affect
        // each other.
        auto target = cx_.new_entity<Target>(Target{std::move(text)});
        auto root = cx_.new_entity<components::Root>(components::Root::wrapping(target));
        auto window = gui::TestWindow::open(cx_, gui::root_view(root), {800, 600});
        window.run_until_parked();
        auto b = window.element_bounds("div#target");
        if (!b)
            return std::nullopt;
        window.simulate_mouse_move(b->center());
        // The tooltip waits on the test clock, so nothing appears until it is advanced; the run
        // after it lets the card be drawn before it is measured.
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

    // Three words of 40 letters with spaces between them: far wider than 320 px on one line, yet
    // with places to wrap.
    auto long_card =
        card_for(std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z'));
    ASSERT_TRUE(long_card);
    // 20 rem is 320 px. A second line adds 16 px of height, so the 8 px margin below is passed by
    // one extra line.
    EXPECT_LE(long_card->size.width, 20 * 16);
    // One line is 1 rem high plus 0.25 rem of padding above and below.
    EXPECT_GT(long_card->size.height, short_card->size.height + 8)
        << "the text wraps onto more lines";
}

// A target on a white page, so the dark glass stands out.
struct WhitePage {
    gui::AnyElement render(gui::Window&, gui::Context<WhitePage>&) {
        return gui::div()
            .size_full()
            .bg(gui::rgb(0xFFFFFF))
            .child(gui::div()
                       .id("target")
                       .w(gui::px(80))
                       .h(gui::px(24))
                       .tooltip(text_tooltip("Settings")));
    }
};

TEST_F(TooltipCardTest, TheGlassIsDarkAndRoundedSixPixelsAtItsCorners) {
    auto page = cx_.new_entity<WhitePage>(WhitePage{});
    auto root = cx_.new_entity<components::Root>(components::Root::wrapping(page));
    auto window = gui::TestWindow::open(cx_, gui::root_view(root), {400, 300});
    window.run_until_parked();
    window.simulate_mouse_move(window.element_bounds("div#target")->center());
    cx_.advance_clock(gui::kTooltipDelay);
    window.run_until_parked();
    auto card = window.element_bounds("div#tooltip-card");
    ASSERT_TRUE(card);
    auto pixels = window.render_rgba();
    auto grey = [&](float x, float y) {
        // Four bytes a pixel, in rows of 400, the width of this window. The grey value is the mean
        // of the first three bytes, from 0 to 255.
        size_t at = (static_cast<size_t>(y) * 400 + static_cast<size_t>(x)) * 4;
        return (pixels[at] + pixels[at + 1] + pixels[at + 2]) / 3;
    };
    // Rounds inwards to whole pixels of the card: an x of 10.25 with a width of 100 gives 11 on
    // the left and 110 - 1 = 109 on the right.
    const float left = std::ceil(card->origin.x), top = std::ceil(card->origin.y);
    const float right = std::floor(card->origin.x + card->size.width) - 1;
    const float bottom = std::floor(card->origin.y + card->size.height) - 1;
    // Each corner pixel lies outside a 6 px arc; a few pixels in, the glass covers the page.
    for (auto [x, y, dx, dy] :
         {std::tuple{left, top, 3.f, 3.f}, std::tuple{right, top, -3.f, 3.f},
          std::tuple{left, bottom, 3.f, -3.f}, std::tuple{right, bottom, -3.f, -3.f}}) {
        // The four corners share the same messages; the trace tells which one failed.
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // The card's shadow falls here too, so the white page isn't expected at its full 255.
        EXPECT_GT(grey(x, y), 190) << "a square corner";
        EXPECT_LT(grey(x + dx, y + dy), 170) << "no glass inside the corner";
        // Samples 9 px along the edge, past the 6 px arc, and 1 px inwards, where the card's side
        // is straight.
        EXPECT_LT(grey(x + 6 * (dx > 0 ? 1 : -1) * 1.5f, y + dy / 3), 170)
            << "no glass along the edge";
    }
}

}  // namespace
}  // namespace zephrin::components::tooltip
