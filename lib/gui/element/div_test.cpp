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
