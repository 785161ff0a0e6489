#include "gui/element/div.h"

#include <gtest/gtest.h>

#include "gui/element/test_support/lambda_view.h"
#include "gui/input/test_support/test_actions.h"
#include "gui/window/window.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using DivTest = testing::WindowFixture;

std::vector<Bounds<>> quads_of(const Scene& scene, Hsla color) {
    std::vector<Bounds<>> out;
    for (const auto& p : scene.primitives()) {
        if (const auto* q = std::get_if<Quad>(&p.kind); q && q->background == Background(color))
            out.push_back(q->bounds);
    }
    return out;
}

// Views that grow a div step by step assign it back to itself; nothing built so far may be lost.
TEST_F(DivTest, ADivGrownByAssigningItBackKeepsWhatItHad) {
    auto w = open_lambda(cx, [](Window&, Context<LambdaView>&) -> AnyElement {
        Div row = div().flex().gap(px(5)).bg(rgb(0x0000ff));
        for (int i = 0; i < 3; ++i)
            row = std::move(row).child(div().w(px(10)).h(px(10)).bg(rgb(0xff0000)));
        row = std::move(row).when(true, [](Div d) { return std::move(d).p(px(2)); });
        row = std::move(row).when(true, [](Div&& d) -> Div&& { return std::move(d).gap(px(5)); });
        Div other = div().child(div().w(px(4)).h(px(4)).bg(rgb(0xff0000)));
        // Moving a different div in replaces everything, as assignment should.
        other = std::move(row);
        return other;
    });
    EXPECT_EQ(
        quads_of(w.scene(), rgb(0xff0000)),
        (std::vector<Bounds<>>{{{2, 2}, {10, 10}}, {{17, 2}, {10, 10}}, {{32, 2}, {10, 10}}}));
    EXPECT_EQ(quads_of(w.scene(), rgb(0x0000ff)).size(), 1u);
}

// A div's action listener stops the action unless it takes the propagation and lets it go on.
TEST_F(DivTest, ActionListenerMayLetTheActionGoOn) {
    using Ping = testing::Named<"test::Ping">;
    struct Case {
        bool inner_passes_on;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {false, {"inner"}},
        {true, {"inner", "outer"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        FocusHandle focus = focus_registry(cx.app()).create();
        auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
            return div()
                .on_action<Ping>([&](const Ping&, Window&, App&) { log.push_back("outer"); })
                .child(div().track_focus(focus).on_action<Ping>(
                    [&](const Ping&, ActionPropagation& p, Window&, App&) {
                        log.push_back("inner");
                        if (c.inner_passes_on)
                            p.propagate();
                    }));
        });
        w.window().focus(focus);
        w.run_until_parked();
        w.window().dispatch_action(Ping{});
        EXPECT_EQ(log, c.log) << c.inner_passes_on;
    }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// Bringing a rect into view moves the content as little as it takes; the near edge of a rect
// larger than the viewport wins, and the offset stays within the content.
TEST_F(DivTest, ScrollToRectShowsItWithTheLeastMovement) {
    ScrollHandle scroll;
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        std::vector<AnyElement> rows;
        rows.push_back(div().id("first").h(px(50)).flex_none());
        for (int i = 1; i < 10; ++i)
            rows.push_back(div().h(px(50)).flex_none());
        return div().size_full().child(div()
                                           .flex_col()
                                           .w(px(100))
                                           .h(px(100))
                                           .overflow_y_scroll()
                                           .track_scroll(scroll)
                                           .children(std::move(rows)));
    });
    ASSERT_EQ(scroll.content_size(), (Size<>{100, 500}));
    struct Case {
        Bounds<> rect;
        Pixels offset_y;  // after the call, from the previous case's offset
        const char* why;
    } cases[] = {
        {{{0, 260}, {10, 20}}, -180, "below: its bottom edge comes to the viewport's"},
        {{{0, 200}, {10, 20}}, -180, "already shown: nothing moves"},
        {{{0, 40}, {10, 20}}, -40, "above: its top edge comes to the viewport's"},
        {{{0, 100}, {10, 300}}, -100, "taller than the viewport: its top shows"},
        {{{0, 480}, {10, 50}}, -400, "past the content's end: as far as the content goes"},
    };
    for (const auto& c : cases) {
        scroll.scroll_to_rect(c.rect);
        EXPECT_EQ(scroll.offset().y, c.offset_y) << c.why;
        EXPECT_EQ(scroll.offset().x, 0) << c.why;
    }
    // The next frame paints the content at the offset.
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(w.element_bounds("div#first")->origin.y, -400);
}

}  // namespace
}  // namespace gui
