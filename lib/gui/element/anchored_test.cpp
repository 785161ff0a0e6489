/*
 * Opens small test windows whose content is built by a lambda, then checks where overlays land, in
 * what order they paint and which handlers get the mouse. The placement and paint-order tests read
 * the finished scene through two helpers that pull the quads out of it and tell them apart by
 * background, so boxes looked up that way need distinct colours. The mouse tests send simulated
 * events and record the calls in locals captured by reference, which are declared before the
 * window so that they outlive it. The last test compares a text dump of the element tree.
 */
#include "gui/element/anchored.h"

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using OverlayTest = testing::WindowFixture;

// Keeps the order of the scene's primitives, which the priority test reads as back to front, and
// pairs each quad with the priority it was painted at. Primitives of other kinds are skipped, so
// indexes into the result count quads alone.
std::vector<std::pair<Quad, int>> quads(const Scene& scene) {
    std::vector<std::pair<Quad, int>> out;
    for (const auto& p : scene.primitives()) {
        if (const auto* q = std::get_if<Quad>(&p.kind))
            out.emplace_back(*q, p.priority);
    }
    return out;
}

// Returns the first match in scene order, so a colour used twice would hide the later box. A
// colour that was not painted gives nullopt, which compares unequal to any expected bounds and
// fails the check without a dereference.
std::optional<Bounds<>> quad_with(const Scene& scene, Hsla color) {
    for (const auto& [q, prio] : quads(scene)) {
        if (q.background == Background(color))
            return q.bounds;
    }
    return std::nullopt;
}

// One placement: the anchor point in window coordinates, the corner of the box that goes there,
// and the bounds expected after the push back inside the window.
struct AnchorCase {
    const char* name;
    Point<> position;
    AnchorCorner corner;
    Bounds<> expected;
};

// A 50 × 40 box anchored by each corner, and pushed back inside a 400 × 300 window by 4 px.
TEST_F(OverlayTest, AnchoredByACornerStaysInsideTheWindowByItsMargin) {
    // The corner decides which way the box extends from the point: with top-right, x = 100 - 50 =
    // 50, and with bottom-left, y = 100 - 40 = 60. Past the right and bottom, the far edges stop
    // at the margin: 400 - 4 - 50 = 346 and 300 - 4 - 40 = 256. Past the left and top, 10 - 50 =
    // -40 and 10 - 40 = -30 are both raised to 4.
    const AnchorCase cases[] = {
        {"top-left", {100, 100}, AnchorCorner::TopLeft, {{100, 100}, {50, 40}}},
        {"top-right", {100, 100}, AnchorCorner::TopRight, {{50, 100}, {50, 40}}},
        {"bottom-left", {100, 100}, AnchorCorner::BottomLeft, {{100, 60}, {50, 40}}},
        {"bottom-right", {100, 100}, AnchorCorner::BottomRight, {{50, 60}, {50, 40}}},
        {"past the right and bottom", {390, 290}, AnchorCorner::TopLeft, {{346, 256}, {50, 40}}},
        {"past the left and top", {10, 10}, AnchorCorner::BottomRight, {{4, 4}, {50, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh app for each case keeps one case's window and state out of the next. It is
        // declared before the window, so it is destroyed after it.
        TestAppContext local;
        install_test_platform(local.app(), testing::builtin_font_files());
        auto w = open_lambda(local, [&](Window&, Context<LambdaView>&) -> AnyElement {
            return div().size_full().child(anchored()
                                               .position(c.position)
                                               .anchor(c.corner)
                                               .child(div().w(px(50)).h(px(40)).bg(rgb(0xff0000))));
        });
        EXPECT_EQ(quad_with(w.scene(), rgb(0xff0000)), c.expected);
    }
}

// The blue box ends at y = 30 and the margins add 60 and 70, so the inner column starts at (60,
// 100). The anchored element is its first child and sits there too, and the offset of 5 puts the
// red box at (65, 105). Had the zero-size box taken space, the green box would have moved down
// from y = 100.
TEST_F(OverlayTest, AnchoredOffsetIsFromItsPlaceInTheLayoutAndTakesNoSpace) {
    auto w = open_lambda(cx, [](Window&, Context<LambdaView>&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .child(div().h(px(30)).bg(rgb(0x0000ff)))
            .child(div()
                       .ml(px(60))
                       .mt(px(70))
                       .flex_col()
                       .child(anchored().offset({5, 5}).child(
                           div().w(px(20)).h(px(20)).bg(rgb(0xff0000))))
                       .child(div().w(px(10)).h(px(10)).bg(rgb(0x00ff00))));
    });
    EXPECT_EQ(quad_with(w.scene(), rgb(0xff0000)), (Bounds<>{{65, 105}, {20, 20}}));
    // The green box sits where it would without the anchored element.
    EXPECT_EQ(quad_with(w.scene(), rgb(0x00ff00)), (Bounds<>{{60, 100}, {10, 10}}));
}

// An overlay that blocks the mouse takes hover and presses from what lies below it, during paint
// (no hover style below) and in event routing; outside it, the content below gets them again.
TEST_F(OverlayTest, AnchoredOverlayBlocksTheMouseBelow) {
    // The counters run through the whole test, while the list of phases is cleared between the two
    // presses so that each press is checked by itself.
    int below_downs = 0, overlay_downs = 0, below_captures = 0;
    std::vector<std::string> phases;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div().size_full().child(
            div()
                .w(px(200))
                .h(px(200))
                .bg(rgb(0x0000ff))
                .hover([](Style& s) { s.background = rgb(0x00ffff); })
                .capture_mouse_down(MouseButton::Left,
                                    [&](const MouseDownEvent&, Window&, App&) {
                                        ++below_captures;
                                        phases.push_back("below capture");
                                    })
                .on_mouse_down(MouseButton::Left,
                               [&](const MouseDownEvent&, Window&, App&) {
                                   ++below_downs;
                                   phases.push_back("below bubble");
                               })
                .child(anchored().position({50, 50}).child(
                    div()
                        .w(px(60))
                        .h(px(60))
                        .bg(rgb(0xff0000))
                        .block_mouse()
                        .capture_mouse_down(MouseButton::Left,
                                            [&](const MouseDownEvent&, Window&, App&) {
                                                phases.push_back("overlay capture");
                                            })
                        .on_mouse_down(MouseButton::Left,
                                       [&](const MouseDownEvent&, Window&, App&) {
                                           ++overlay_downs;
                                           phases.push_back("overlay bubble");
                                       }))));
    });
    // (70, 70) lies in both boxes: the overlay covers 50 to 110 on each axis and the box below
    // covers 0 to 200. The pointer is moved before the press so that hover is settled and can be
    // checked in the scene first.
    w.simulate_mouse_move({70, 70});
    // Hover replaces the background, so finding the plain blue shows that the hover style was not
    // applied.
    EXPECT_TRUE(quad_with(w.scene(), rgb(0x0000ff)).has_value())
        << "the box below must not paint hovered";
    w.simulate_mouse_down({70, 70});
    EXPECT_EQ(overlay_downs, 1);
    EXPECT_EQ(below_downs, 0);
    // Blocking has to cover the capture phase as well. The box below is the overlay's parent in
    // the tree, so a route that simply followed the tree would reach its capture handler first.
    EXPECT_EQ(below_captures, 0);
    EXPECT_EQ(phases, (std::vector<std::string>{"overlay capture", "overlay bubble"}));
    w.simulate_mouse_up({70, 70});

    phases.clear();
    // (150, 150) is outside the overlay but still inside the box below, so the hover colour must
    // now appear and the press must reach both handlers of that box.
    w.simulate_mouse_move({150, 150});
    EXPECT_TRUE(quad_with(w.scene(), rgb(0x00ffff)).has_value());
    w.simulate_mouse_down({150, 150});
    EXPECT_EQ(below_downs, 1);
    EXPECT_EQ(overlay_downs, 1);
    EXPECT_EQ(phases, (std::vector<std::string>{"below capture", "below bubble"}));
}

// A deferred child keeps its place in the layout but paints after, above, everything else; a
// higher priority paints above a lower one whatever the tree order.
TEST_F(OverlayTest, DeferredTakesItsLayoutPlaceAndPaintsAboveByPriority) {
    // The colours are numbered in tree order, 1 to 4. The deferred boxes have priorities 5 and 2,
    // the reverse of their tree order, so sorting by priority and keeping the tree order give
    // different results.
    auto w = open_lambda(cx, [](Window&, Context<LambdaView>&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .child(div().h(px(20)).bg(rgb(0x000001)))
            .child(deferred(div().h(px(30)).bg(rgb(0x000002))).priority(5))
            .child(deferred(div().h(px(30)).bg(rgb(0x000003))).priority(2))
            .child(div().h(px(10)).bg(rgb(0x000004)));
    });
    auto qs = quads(w.scene());
    // An assertion that stops the test, because the lines below index the list up to 3.
    ASSERT_EQ(qs.size(), 4u);
    EXPECT_EQ(qs[0].first.background, Background(rgb(0x000001)));
    EXPECT_EQ(qs[1].first.background, Background(rgb(0x000004)));
    // 20 + 30 + 30 = 80: both deferred boxes still take up their height in the column although
    // they paint later.
    EXPECT_EQ(qs[1].first.bounds.origin.y, 80);
    EXPECT_EQ(qs[2].first.background, Background(rgb(0x000003)));
    EXPECT_EQ(qs[2].second, 2);
    EXPECT_EQ(qs[3].first.background, Background(rgb(0x000002)));
    EXPECT_EQ(qs[3].first.bounds, (Bounds<>{{0, 20}, {400, 30}}));
    EXPECT_EQ(qs[3].second, 5);
}

// A deferred box painted over a later sibling takes the pointer from it.
TEST_F(OverlayTest, DeferredOverlayBlocksTheMouseBelow) {
    // The blocking box comes first in the tree and the full-size sibling second, so without
    // deferral the sibling would lie on top. (10, 10) is inside both and must reach the deferred
    // box alone, while (100, 100) is outside the 50 px box and must reach the sibling.
    std::vector<std::string> downs;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div()
            .size_full()
            .child(deferred(
                div()
                    .absolute()
                    .left(px(0))
                    .top(px(0))
                    .w(px(50))
                    .h(px(50))
                    .block_mouse()
                    .on_mouse_down(MouseButton::Left, [&](const MouseDownEvent&, Window&,
                                                          App&) { downs.push_back("over"); })))
            .child(div().size_full().on_mouse_down(
                MouseButton::Left,
                [&](const MouseDownEvent&, Window&, App&) { downs.push_back("below"); }));
    });
    w.simulate_mouse_move({10, 10});
    w.simulate_mouse_down({10, 10});
    w.simulate_mouse_up({10, 10});
    w.simulate_mouse_move({100, 100});
    w.simulate_mouse_down({100, 100});
    EXPECT_EQ(downs, (std::vector<std::string>{"over", "below"}));
}

// A deferred div with an id keeps its element state across frames: its id scope is the one it
// was deferred from.
TEST_F(OverlayTest, DeferredElementsClickThroughTheirIdScope) {
    // The button is drawn apart from the main tree but still belongs under "root" for its element
    // state, which the click depends on.
    int clicks = 0;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div().id("root").size_full().child(
            deferred(div()
                         .id("button")
                         .w(px(40))
                         .h(px(40))
                         .bg(rgb(0xff0000))
                         .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; })));
    });
    w.simulate_click({10, 10});
    EXPECT_EQ(clicks, 1);
}

// The padding of 10 puts both children at (10, 10): the anchored box is positioned absolutely, so
// it does not follow the 30 px of its sibling.
TEST_F(OverlayTest, ElementTreeDumpShowsNamesDepthsAndBounds) {
    auto w = open_lambda(cx, [](Window&, Context<LambdaView>&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .p(px(10))
            .child(div().id("a").w(px(30)).h(px(20)))
            .child(anchored().position({100, 100}).child(div().id("pop").w(px(5)).h(px(6))));
    });
    // The popup is listed after the main tree with no indent, since the window lays it out and
    // draws it as a root of its own. Its place in the source tree is marked by the 0x0 anchored
    // line.
    EXPECT_EQ(w.element_tree(),
              "view 0,0 400x300\n"
              "  div#root 0,0 400x300\n"
              "    div#a 10,10 30x20\n"
              "    anchored 10,10 0x0\n"
              "div#pop 100,100 5x6\n");
    EXPECT_EQ(w.element_bounds("div#pop"), (Bounds<>{{100, 100}, {5, 6}}));
}

}  // namespace
}  // namespace gui
