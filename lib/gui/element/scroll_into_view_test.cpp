#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/window/window.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using ScrollIntoViewTest = testing::WindowFixture;

// A leaf that, while prepainted, asks to show a part of itself (as an editor does for its caret).
class Revealer final : public Element {
public:
    Revealer(Bounds<> part, bool* moved) : part_(part), moved_(moved) {}
    LayoutId request_layout(Window& window, App&) override {
        LayoutStyle style;
        style.size = {length(px(300)), length(px(600))};
        style.flex_shrink = 0;
        return window.layout_engine().request_layout(style, {});
    }
    void prepaint(Bounds<> bounds, Window& window, App&) override {
        *moved_ = window.scroll_into_view(part_.offset(bounds.origin));
    }
    void paint(Bounds<>, Window&, App&) override {}
    std::string debug_name() const override { return "revealer"; }

private:
    Bounds<> part_;
    bool* moved_;
};

// The nearest scrolling ancestor moves, only along the axes it scrolls, and the next frame draws
// the content there; with no scrolling ancestor nothing moves.
TEST_F(ScrollIntoViewTest, TheNearestScrollingAncestorBringsTheRectIntoView) {
    enum class Around { Nothing, Vertical, Both, NestedVertical };
    struct Case {
        Around around;
        Bounds<> part;  // within the 300 × 600 leaf
        Point<> inner, outer;
        bool moved;
    } cases[] = {
        {Around::Nothing, {{0, 500}, {2, 20}}, {0, 0}, {0, 0}, false},
        {Around::Vertical, {{250, 500}, {2, 20}}, {0, -420}, {0, 0}, true},
        {Around::Vertical, {{0, 10}, {2, 20}}, {0, 0}, {0, 0}, false},
        {Around::Both, {{250, 500}, {2, 20}}, {-152, -420}, {0, 0}, true},
        {Around::NestedVertical, {{0, 500}, {2, 20}}, {0, -420}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        ScrollHandle inner, outer;
        bool moved = false;
        auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
            AnyElement leaf = Revealer(c.part, &moved);
            Div box =
                div().id("box").w(px(100)).h(px(100)).track_scroll(inner).child(std::move(leaf));
            if (c.around == Around::Vertical || c.around == Around::NestedVertical)
                box = std::move(box).overflow_y_scroll();
            if (c.around == Around::Both)
                box = std::move(box).overflow_scroll();
            Div root = div().size_full();
            if (c.around == Around::NestedVertical)
                return std::move(root).overflow_y_scroll().track_scroll(outer).child(
                    div().h(px(2000)).flex_none().child(std::move(box)));
            return std::move(root).child(std::move(box));
        });
        int at = static_cast<int>(c.around);
        EXPECT_EQ(inner.offset(), c.inner) << at;
        EXPECT_EQ(outer.offset(), c.outer) << at;
        // The last frame asked for nothing more: it already showed the rect.
        EXPECT_FALSE(moved) << at;
        if (c.moved) {
            EXPECT_EQ(w.element_bounds("revealer")->origin.y, c.inner.y) << at;
        }
    }
}

}  // namespace
}  // namespace gui
