/*
 * Tests the sliding rectangle on its own and then the whole control in a window. The first test
 * passes made-up times to animated_bounds, so no clock or window is involved. The others use a
 * fixture whose Host view plays the owner: it stores the selection, logs each callback and renders
 * again, so a simulated click travels through the control, the host and the next frame before
 * anything is checked.
 */
#include "components/ui/segmented.h"

#include <gtest/gtest.h>

#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::ui {
namespace {

using namespace std::chrono_literals;

gui::Bounds<> rect(float x, float y, float w, float h) {
    return {{x, y}, {w, h}};
}

// Each call passes the target, the control's origin and the time; the state carries the slide from
// one call to the next, so the order of the calls matters.
TEST(AnimatedBounds, SlidesToNewTargetsFromWhereTheRectangleIsShown) {
    AnimatedBounds state;
    gui::TimePoint t0{};
    gui::Point<> origin{100, 50};
    // The first target shows in place; the same target again changes nothing.
    EXPECT_EQ(animated_bounds(state, rect(110, 60, 40, 20), origin, t0, nullptr),
              rect(110, 60, 40, 20));
    EXPECT_EQ(animated_bounds(state, rect(110, 60, 40, 20), origin, t0 + 50ms, nullptr),
              rect(110, 60, 40, 20));
    // A new target slides there over 180 ms with a fifth-power ease-out.
    gui::TimePoint t1 = t0 + 100ms;
    // The call that brings the new target also starts the slide, so at this moment the old
    // rectangle is still shown.
    EXPECT_EQ(animated_bounds(state, rect(210, 60, 40, 20), origin, t1, nullptr),
              rect(110, 60, 40, 20));
    // The expected value comes from the curve's own function, so this checks the blending between
    // x 110 and 210 and not the shape of the curve.
    float e = slide_progress(90ms);
    gui::Bounds<> mid = animated_bounds(state, rect(210, 60, 40, 20), origin, t1 + 90ms, nullptr);
    EXPECT_FLOAT_EQ(mid.origin.x, 110 + 100 * e);
    // Another target mid-way starts from the intermediate rectangle.
    gui::Bounds<> turned =
        animated_bounds(state, rect(150, 60, 40, 20), origin, t1 + 90ms, nullptr);
    // The slide restarts at the same instant, with no progress yet, so x must equal the value just
    // shown. A jump here would be visible when the user clicks quickly.
    EXPECT_FLOAT_EQ(turned.origin.x, mid.origin.x);
    // The full 180 ms count from the change of target, not from the first slide's start at t1.
    EXPECT_EQ(animated_bounds(state, rect(150, 60, 40, 20), origin, t1 + 90ms + 180ms, nullptr),
              rect(150, 60, 40, 20));
    // Moving the whole control moves the target with the origin: no slide.
    EXPECT_EQ(animated_bounds(state, rect(170, 80, 40, 20), {120, 70}, t1 + 400ms, nullptr),
              rect(170, 80, 40, 20));
    // A clock before the start shows the start.
    AnimatedBounds back;
    animated_bounds(back, rect(0, 0, 10, 10), {}, t0 + 1s, nullptr);
    // Starts a slide from x 0 to 50 at t0 + 1s; the check then asks for a time one second earlier.
    animated_bounds(back, rect(50, 0, 10, 10), {}, t0 + 1s, nullptr);
    EXPECT_EQ(animated_bounds(back, rect(50, 0, 10, 10), {}, t0, nullptr), rect(0, 0, 10, 10));
}

// A view showing one segmented control whose choice it stores.
struct Host {
    // Kept as a field so that the highlight's motion and the recorded rectangles survive from one
    // render to the next.
    Segmented control;
    std::vector<std::optional<std::string>> labels;
    // Read with the index of `labels`, so a test must fill both to the same length.
    std::vector<bool> enabled;
    size_t selected{0};
    std::vector<size_t> changes;
    // Builds fresh items each time, because the control takes them by value and moves the icons
    // out.
    gui::AnyElement render(gui::Window& window, gui::Context<Host>& cx) {
        std::vector<SegmentedItem> items;
        for (size_t i = 0; i < labels.size(); ++i)
            items.push_back(SegmentedItem{labels[i], std::nullopt, icon("icons/code-line.svg", 14),
                                          enabled[i]});
        // A weak handle keeps the callback, which ends up inside the host's own element tree, from
        // owning the host.
        auto weak = cx.weak_entity();
        auto change = [weak](size_t i, gui::Window&, gui::App& app) {
            (void)weak.update(app, [&](Host& h, gui::Context<Host>& c) {
                h.changes.push_back(i);
                h.selected = i;
                // Without the notification the new selection would be stored but not drawn, and
                // the highlight count after a click would be stale.
                c.notify();
            });
        };
        return gui::div()
            .size_full()
            .bg(gui::rgb(0x0F0F0F))
            .p(gui::px(20))
            .child(gui::div()
                       .w(gui::px(300))
                       .flex_col()
                       .items_start()
                       .child(control.render("tabs", std::move(items), selected, change, 28, window,
                                             cx.app())));
    }
};

class SegmentedTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }
    // The host is wrapped in a Root, which becomes the window's view. Running until parked
    // afterwards gives the tests a finished frame to read bounds and quads from.
    void open(Host host) {
        host_ = cx_.new_entity<Host>(std::move(host));
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*host_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {400, 120}));
        window_->run_until_parked();
    }
    // Clicks the middle of segment `i`, found by its element id. A failed assertion ends only this
    // helper, not the test that called it.
    void click(size_t i) {
        auto b = window_->element_bounds("div#segment#" + std::to_string(i));
        ASSERT_TRUE(b);
        window_->simulate_click(
            {b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        window_->run_until_parked();
    }
    // Recognises the highlight by its colour, white at alpha 0x1c, so the count depends on that
    // matching role::selected_fill and on nothing else painting the same fill.
    size_t highlight_quads() {
        size_t n = 0;
        for (const auto& p : window_->scene().primitives()) {
            const auto* q = std::get_if<gui::Quad>(&p.kind);
            if (q && q->background == gui::Background(gui::Hsla{0, 0, 1, 0x1c / 255.f}))
                ++n;
        }
        return n;
    }

    // Declared first, so it is destroyed last, after the window and the entities created from it.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<Host>> host_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
};

TEST_F(SegmentedTest, AnEmptyControlIsTheBareTrackWithoutAHighlight) {
    open(Host{});
    auto track = window_->element_bounds("div#tabs");
    ASSERT_TRUE(track);
    // With no segments only the padding is left: 0.1875 rem above and below, 6 px in all.
    EXPECT_FLOAT_EQ(track->size.height, 2 * 0.1875f * 16);
    EXPECT_EQ(highlight_quads(), 0u);
}

TEST_F(SegmentedTest, OnlyOtherEnabledSegmentsCallBack) {
    Host host;
    host.labels = {std::string("Chat"), std::string("Terminal"), std::string("Browser")};
    host.enabled = {true, false, true};
    open(std::move(host));
    EXPECT_EQ(highlight_quads(), 1u);
    click(0);  // the chosen one
    click(1);  // disabled
    EXPECT_TRUE(cx_.read(*host_).changes.empty());
    click(2);
    EXPECT_EQ(cx_.read(*host_).changes, std::vector<size_t>{2});
}

TEST_F(SegmentedTest, ASelectionOutOfRangeShowsNoHighlightAndEverySegmentIsClickable) {
    Host host;
    host.labels = {std::string("Performance"), std::string("Simulations")};
    host.enabled = {true, true};
    // One past the last index, the smallest selection that is out of range for two segments.
    host.selected = 2;
    open(std::move(host));
    EXPECT_EQ(highlight_quads(), 0u);
    click(0);
    EXPECT_EQ(cx_.read(*host_).changes, std::vector<size_t>{0});
    // The click made the selection valid again, so the highlight has to come back.
    EXPECT_EQ(highlight_quads(), 1u);
}

// The host's column is 300 px wide. Padding (6), two gaps (4) and the icon segment (28) leave at
// most 262 px for both labels, so they have to be cut short and not wrap, which would make them
// taller than 28.
TEST_F(SegmentedTest, IconSegmentsAreSquareAndLongLabelsShrinkOnOneLine) {
    Host host;
    host.labels = {std::nullopt, std::string("A label far too long to fit in its share of the row"),
                   std::string("Another label that is also much too long")};
    host.enabled = {true, true, true};
    open(std::move(host));
    auto icon_only = window_->element_bounds("div#segment#0");
    auto long_one = window_->element_bounds("div#segment#1");
    auto track = window_->element_bounds("div#tabs");
    ASSERT_TRUE(icon_only && long_one && track);
    EXPECT_FLOAT_EQ(icon_only->size.width, icon_only->size.height);
    EXPECT_FLOAT_EQ(long_one->size.height, 28);
    EXPECT_LE(track->size.width, 300.f);
}

}  // namespace
}  // namespace zephrin::ui
