#include "onboarding/tour_callout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/actions.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::onboarding {
namespace {

// The bob moves the row towards the arrow's side: rest at the cycle's ends, 0.09375 rem at a
// quarter, 0.1875 rem at mid-cycle; only the bubble left of its control moves right.
TEST(TourCallout, BobOffsetFollowsTheCycleTowardsTheArrow) {
    struct Case {
        TourSide side;
        float p, want;
    };
    const Case cases[] = {
        {TourSide::Right, 0.f, 0.f},       {TourSide::Right, 0.25f, -0.09375f},
        {TourSide::Right, 0.5f, -0.1875f}, {TourSide::Below, 0.5f, -0.1875f},
        {TourSide::Left, 0.25f, 0.09375f}, {TourSide::Left, 0.5f, 0.1875f},
        {TourSide::Left, 0.9999f, 0.f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tour_bob_offset(c.side, c.p), c.want, 1e-4f) << int(c.side) << " at " << c.p;
}

TEST(TourCallout, StepTexts) {
    EXPECT_EQ(tour_step_text(0), "Create a workspace");
    EXPECT_EQ(tour_step_text(2), "Choose your project's folder");
    EXPECT_EQ(tour_step_text(kTourModelStep), "Change the model or harness");
    EXPECT_EQ(tour_step_text(kTourSendStep), "Send a message to start a chat");
    EXPECT_EQ(tour_step_text(kTourOver), "");
}

struct TourCalloutView : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    int control_clicks = 0;
    int skips = 0;
    std::optional<gui::FocusHandle> focus;

    void SetUp() override { components::testing::install_widget_environment(cx.app()); }

    void show(TourSide side) {
        focus.reset();
        window = gui::TestWindow::open(
            cx,
            [this, side](gui::Window& w, gui::App&) -> gui::AnyElement {
                // The tour's views hold the focus while they show a callout.
                if (!focus) {
                    focus = w.focus_handle();
                    w.focus(*focus);
                }
                auto control = gui::div()
                                   .id("control")
                                   .relative()
                                   .size(gui::px(40))
                                   .on_click([this](const gui::ClickEvent&, gui::Window&,
                                                    gui::App&) { ++control_clicks; })
                                   .child(render_tour_callout(kTourSendStep, side, w));
                return gui::div()
                    .track_focus(*focus)
                    .size_full()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .on_action<SkipTour>(
                        [this](const SkipTour&, gui::Window&, gui::App&) { ++skips; })
                    .child(std::move(control));
            },
            {640, 240});
        window->run_until_parked();
    }
};

// Each side puts the bubble beside the control, never over it: a long text to the left grows
// leftwards from the control's left edge.
TEST_F(TourCalloutView, TheBubbleStandsOnItsSideOfTheControl) {
    for (TourSide side : {TourSide::Right, TourSide::Left, TourSide::Below}) {
        SCOPED_TRACE(int(side));
        show(side);
        auto control = window->element_bounds("div#control");
        auto callout = window->element_bounds("div#tour-callout");
        ASSERT_TRUE(control && callout);
        switch (side) {
            case TourSide::Right:
                EXPECT_GE(callout->origin.x, control->right() - 1);
                break;
            case TourSide::Left:
                EXPECT_LE(callout->right(), control->origin.x + 1);
                EXPECT_GT(callout->size.width, 150);
                break;
            case TourSide::Below:
                EXPECT_GE(callout->origin.y, control->bottom() - 1);
                break;
        }
        // The bubble sits across the control's middle (or its arrow under its centre).
        if (side == TourSide::Below)
            EXPECT_LT(std::abs(callout->origin.x + 0.8125f * 16 - control->center().x), 8);
        else
            EXPECT_LT(std::abs(callout->center().y - control->center().y), 4);
    }
}

// While it shows, the callout's painted bounds are among the window's cover frames, so a web
// view under it steps aside instead of drawing over it.
TEST_F(TourCalloutView, TheCalloutCoversNativeViews) {
    for (TourSide side : {TourSide::Right, TourSide::Left, TourSide::Below}) {
        SCOPED_TRACE(int(side));
        show(side);
        window->draw();
        auto callout = window->element_bounds("div#tour-callout");
        ASSERT_TRUE(callout);
        const auto& frames = window->window().cover_frames().frames;
        EXPECT_NE(std::find(frames.begin(), frames.end(), *callout), frames.end());
    }
}

struct SlowPage final : gui::NativeChildView {
    bool stepped_aside = false;
    void apply_cover(const gui::NativeCover&) override {}
};

// Over a web view that has not yet stepped aside, the callout is laid out and covers it but
// draws nothing; once the view has stepped aside, the bubble shows.
TEST_F(TourCalloutView, TheCalloutStaysUnseenUntilTheNativeViewUnderItSteppedAside) {
    auto page = std::make_shared<SlowPage>();
    window = gui::TestWindow::open(
        cx,
        [page](gui::Window& w, gui::App&) -> gui::AnyElement {
            std::weak_ptr<SlowPage> weak = page;
            auto region = gui::canvas(nullptr, [weak](gui::Bounds<> b, gui::Window& w, gui::App&) {
                              gui::NativeRegion r;
                              r.view = weak;
                              r.bounds = b;
                              r.ready = [weak] { return weak.lock()->stepped_aside; };
                              w.push_native_region(std::move(r));
                          }).absolute_fill();
            auto control = gui::div()
                               .id("control")
                               .relative()
                               .size(gui::px(40))
                               .child(render_tour_callout(kTourSendStep, TourSide::Below, w));
            return gui::div()
                .size_full()
                .flex_row()
                .items_center()
                .justify_center()
                .child(std::move(region))
                .child(std::move(control));
        },
        {640, 240});
    window->run_until_parked();
    window->window().refresh();
    window->run_until_parked();
    auto callout = window->element_bounds("div#tour-callout");
    ASSERT_TRUE(callout);
    // Inside the bubble, clear of its text: the row's lower part, near its left end.
    const gui::Point<> inside{callout->origin.x + 4, callout->bottom() - 4};
    auto pixel = [&](gui::Point<> p) {
        auto pixels = window->render_rgba();
        size_t at = (static_cast<size_t>(p.y) * 640 + static_cast<size_t>(p.x)) * 4;
        return std::array<uint8_t, 4>{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    };
    const gui::Point<> outside{4, 4};
    const auto& frames = window->window().cover_frames().frames;
    EXPECT_NE(std::find(frames.begin(), frames.end(), *callout), frames.end());
    EXPECT_EQ(pixel(inside), pixel(outside)) << "drawn while the page still shows over it";

    page->stepped_aside = true;
    window->window().refresh();
    window->run_until_parked();
    EXPECT_NE(pixel(inside), pixel(outside));
}

// The close button ends the tour and the click does not reach the control under the callout.
TEST_F(TourCalloutView, SkipEndsTheTourWithoutClickingTheControl) {
    show(TourSide::Below);
    auto skip = window->element_bounds("div#skip-tour");
    ASSERT_TRUE(skip);
    window->simulate_click(skip->center());
    window->run_until_parked();
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(control_clicks, 0);
}

}  // namespace
}  // namespace zephrin::onboarding
