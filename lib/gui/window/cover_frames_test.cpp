/*
 * Checks what a native view is told about overlays, drags and clipping, using a fake view that
 * records each NativeCover. The page is built from variables that are read again on every draw, so
 * a test changes them, calls refresh(), lets the window run until parked, and then looks at the
 * last cover told. Readiness tests skip the redraw on purpose, since those checks ask the regions
 * of the frame already painted.
 */
#include "gui/window/cover_frames.h"

#include <gtest/gtest.h>

#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/native_view.h"
#include "gui/element/svg.h"
#include "gui/element/test_support/lambda_view.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using CoverFramesTest = testing::WindowFixture;

// Stands in for an OS view laid over the window: remembers what it was told and reports ready
// once it stepped aside.
struct FakeNativeView final : NativeChildView {
    std::vector<NativeCover> told;
    bool stepped_aside{true};
    int ready_checks{0};
    bool hidden{false};
    // Being given a cover counts as being shown, so `hidden` is true only if hide() was the later
    // of the two calls.
    void apply_cover(const NativeCover& cover) override {
        told.push_back(cover);
        hidden = false;
    }
    void hide() override { hidden = true; }
};

struct Scenario {
    std::shared_ptr<FakeNativeView> view = std::make_shared<FakeNativeView>();
    std::optional<Bounds<>> popup;  // an overlay recording its bounds
    bool modal{false};              // an overlay covering the whole window
};

// The draw callback keeps a reference to `s`, so the scenario must live as long as the window
// draws. The view is captured weakly, which leaves the scenario as its owner and lets a test
// release it.
TestWindow open_scenario(TestAppContext& cx, Scenario& s) {
    return open_lambda(cx, [&s](Window&, Context<LambdaView>&) -> AnyElement {
        std::weak_ptr<FakeNativeView> weak = s.view;
        auto page = canvas([](Bounds<>, Window&, App&) {},
                           [weak](Bounds<> b, Window& w, App&) {
                               NativeRegion region;
                               region.view = weak;
                               region.bounds = b;
                               // NativeRegion::is_ready answers for an expired view without
                               // calling this, so lock() gives a live view here.
                               region.ready = [weak] {
                                   auto v = weak.lock();
                                   ++v->ready_checks;
                                   return v->stepped_aside;
                               };
                               w.push_native_region(std::move(region));
                           });
        AnyElement overlay;
        if (s.popup) {
            // The inner canvas fills the popup's div, so the bounds it records are those of
            // `popup`.
            overlay = anchored()
                          .position(s.popup->origin)
                          .margin(0)
                          .child(div()
                                     .w(px(s.popup->size.width))
                                     .h(px(s.popup->size.height))
                                     .child(canvas([](Bounds<>, Window&, App&) {},
                                                   [](Bounds<> b, Window& w, App&) {
                                                       w.push_cover_frame(b);
                                                   })
                                                .size_full()));
        }
        // A full cover carries no bounds. If both fields are set, this overlay replaces the popup.
        if (s.modal) {
            overlay = canvas([](Bounds<>, Window&, App&) {},
                             [](Bounds<>, Window& w, App&) { w.push_full_cover(); });
        }
        // The native view sits at (100, 50) and is 200 by 100, so its right edge is 300 and its
        // bottom 150. The expected values in the tests follow from these numbers.
        return div()
            .size_full()
            .child(div().absolute().left(px(100)).top(px(50)).w(px(200)).h(px(100)).child(
                std::move(page).size_full()))
            .child(std::move(overlay));
    });
}

TEST_F(CoverFramesTest, NativeViewsLearnWhichPartsOverlaysCover) {
    Scenario s;
    auto w = open_scenario(cx, s);
    ASSERT_FALSE(s.view->told.empty());
    // With no overlay the view is still told, and what it gets is the default, uncovered state.
    EXPECT_EQ(s.view->told.back(), NativeCover{});
    EXPECT_TRUE(w.window().native_views_uncovered());

    struct Case {
        const char* name;
        std::optional<Bounds<>> popup;
        bool modal;
        NativeCover expected;
    };
    // The first popup spans (250, 120) to (350, 220) and the view ends at (300, 150), so they
    // share 50 by 30 at (250, 120). The second starts at x 300, exactly on the view's edge, and
    // covers nothing. The modal masks the whole view.
    const Case cases[] = {
        {"overlapping popup",
         Bounds<>{{250, 120}, {100, 100}},
         false,
         {true, false, {Bounds<>{{250, 120}, {50, 30}}}}},
        {"popup touching the right edge only", Bounds<>{{300, 50}, {50, 50}}, false, {}},
        {"popup elsewhere", Bounds<>{{0, 200}, {50, 50}}, false, {}},
        {"modal backdrop", std::nullopt, true, {true, true, {Bounds<>{{100, 50}, {200, 100}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.popup = c.popup;
        s.modal = c.modal;
        w.window().refresh();
        w.run_until_parked();
        EXPECT_EQ(s.view->told.back(), c.expected);
    }
}

TEST_F(CoverFramesTest, ReadinessChecksAskTheLastFramesRegions) {
    Scenario s;
    auto w = open_scenario(cx, s);
    // No redraw follows: the region kept from the last frame reads this field whenever it is
    // asked, so the change shows at once.
    s.view->stepped_aside = false;
    EXPECT_FALSE(w.window().native_views_uncovered());
    EXPECT_FALSE(w.window().native_regions_hit(std::nullopt));
    // A rectangle that only touches the region's edge does not ask it.
    int checks = s.view->ready_checks;
    // native_regions_hit returns true when no region the rectangle meets is still waiting, so true
    // here means nothing was asked. Moving the rectangle to x 299 makes it overlap by one pixel,
    // and the answer turns false.
    EXPECT_TRUE(w.window().native_regions_hit(Bounds<>{{300, 50}, {10, 10}}));
    EXPECT_EQ(s.view->ready_checks, checks);
    EXPECT_FALSE(w.window().native_regions_hit(Bounds<>{{299, 50}, {10, 10}}));
    s.view->stepped_aside = true;
    EXPECT_TRUE(w.window().native_views_uncovered());
    // A released native view answers ready.
    s.view->stepped_aside = false;
    // Replacing s.view leaves `keep` as the last owner, so the reset destroys the view that the
    // painted region refers to. It had not stepped aside, so only its release can make the answer
    // true.
    auto keep = s.view;
    s.view = std::make_shared<FakeNativeView>();
    keep.reset();
    EXPECT_TRUE(w.window().native_views_uncovered());
}

TEST_F(CoverFramesTest, AnActiveDragCoversNativeViews) {
    Scenario s;
    auto w = open_scenario(cx, s);
    ActiveDrag drag;
    drag.payload_type = zephrin::TypeKey::of<int>();
    w.window().start_drag(drag);
    // There is no refresh() here: starting and ending a drag must each bring about a new frame by
    // themselves.
    w.run_until_parked();
    EXPECT_TRUE(s.view->told.back().covered);
    EXPECT_TRUE(s.view->told.back().full);
    w.window().end_drag();
    w.run_until_parked();
    EXPECT_FALSE(s.view->told.back().covered);
}

// A native view inside a clipping container (a scrolled list, a pane) shows only inside the
// container, like the window's own drawing; being clipped is not being covered, so the rest of
// the view still takes input.
TEST_F(CoverFramesTest, ANativeViewIsClippedToItsContainer) {
    auto view = std::make_shared<FakeNativeView>();
    Pixels top = 20;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        LayoutStyle place;
        place.position = Position::Absolute;
        // Offsets are relative to the container at (100, 50), so -30 puts the view's left edge at
        // x 70, and a `top` of 20 puts its upper edge at y 70.
        place.inset.left = length(px(-30));
        place.inset.top = length(px(top));
        place.size = {length(px(100)), length(px(150))};
        return div().size_full().child(div()
                                           .absolute()
                                           .left(px(100))
                                           .top(px(50))
                                           .w(px(200))
                                           .h(px(100))
                                           .overflow_hidden()
                                           .child(native_view(view).style(place)));
    });
    // In the first case the view spans (70, 70) to (170, 220) and the container ends at y 150: 70
    // pixels stick out below and 30 at the left. In the second it spans y 0 to 150, flush with the
    // container's bottom, so there is a band above and none below.
    struct Case {
        const char* name;
        Pixels top;
        NativeCover expected;
    } cases[] = {
        {"sticking out left and below",
         20,
         {false, false, {Bounds<>{{70, 150}, {100, 70}}, Bounds<>{{70, 70}, {30, 80}}}}},
        {"sticking out left and above",
         -50,
         {false, false, {Bounds<>{{70, 0}, {100, 50}}, Bounds<>{{70, 50}, {30, 100}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        top = c.top;
        w.window().refresh();
        w.run_until_parked();
        ASSERT_FALSE(view->told.empty());
        // Clipping and covering both produce masks; the two flags are what tell them apart.
        EXPECT_EQ(view->told.back().masks, c.expected.masks);
        EXPECT_FALSE(view->told.back().covered);
        EXPECT_FALSE(view->told.back().full);
        EXPECT_FALSE(view->hidden);
    }
    // Clipped away entirely, it is not painted, so it hides.
    top = 200;
    // The view now starts at y 250, below the container's bottom edge at 150, so no part of it is
    // left to show.
    w.window().refresh();
    w.run_until_parked();
    EXPECT_TRUE(view->hidden);
}

}  // namespace
}  // namespace gui
