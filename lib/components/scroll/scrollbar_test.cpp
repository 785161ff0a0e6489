#include "components/scroll/scrollbar.h"

#include <gtest/gtest.h>

#include "components/scroll/scrollable.h"
#include "components/theme/theme.h"
#include "components/virtual_list.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace zephrin::components::scroll {
namespace {

using namespace std::chrono_literals;
using gui::Bounds;

// The strip, the thumb's length and travel, by the rules: 4 px end insets (half a shorter strip),
// a thumb in proportion to the viewport but never under 48 px.
TEST(ScrollbarGeometry, StripAndThumb) {
    const Bounds<> area{{0, 0}, {200, 200}};
    struct Case {
        const char* why;
        ScrollbarAxis axis;
        Bounds<> bounds;
        gui::Size<> content;
        gui::Point<> offset;
        float shortening;
        Bounds<> strip;
        float thumb_start;
        float thumb_length;
    };
    const Case cases[] = {
        {"in proportion",
         ScrollbarAxis::Vertical,
         area,
         {200, 400},
         {0, 0},
         0,
         {{184, 0}, {16, 200}},
         4,
         96},
        {"never under 48 px",
         ScrollbarAxis::Vertical,
         area,
         {200, 100000},
         {0, 0},
         0,
         {{184, 0}, {16, 200}},
         4,
         48},
        {"scrolled to the end touches the end inset",
         ScrollbarAxis::Vertical,
         area,
         {200, 400},
         {0, -200},
         0,
         {{184, 0}, {16, 200}},
         100,
         96},
        {"offsets past the range are clamped",
         ScrollbarAxis::Vertical,
         area,
         {200, 400},
         {0, -900},
         0,
         {{184, 0}, {16, 200}},
         100,
         96},
        {"a strip under 8 px has insets of half its length",
         ScrollbarAxis::Vertical,
         {{0, 0}, {100, 6}},
         {100, 60},
         {0, 0},
         0,
         {{84, 0}, {16, 6}},
         3,
         0},
        {"a horizontal strip leaves room for the vertical one",
         ScrollbarAxis::Horizontal,
         area,
         {800, 400},
         {0, 0},
         16,
         {{0, 184}, {184, 16}},
         4,
         48},
    };
    for (const Case& c : cases) {
        ScrollbarAxisLayout l =
            scrollbar_axis_geometry(c.axis, c.bounds, c.content, c.offset, c.shortening, 6);
        EXPECT_EQ(l.bar_bounds, c.strip) << c.why;
        float start =
            c.axis == ScrollbarAxis::Vertical ? l.thumb_bounds.top() : l.thumb_bounds.left();
        EXPECT_FLOAT_EQ(start, c.thumb_start) << c.why;
        EXPECT_FLOAT_EQ(l.thumb_length, c.thumb_length) << c.why;
    }
    // The painted thumb ends 4 px inside the strip's outer edge.
    ScrollbarAxisLayout v =
        scrollbar_axis_geometry(ScrollbarAxis::Vertical, area, {200, 400}, {}, 0, 8);
    EXPECT_EQ(v.thumb_bounds.right(), 196);
    EXPECT_EQ(v.thumb_bounds.size.width, 8);
    EXPECT_EQ(v.thumb_hit_bounds.size.width, 16);
}

// A drag holds the content at either end when the pointer goes past the strip.
TEST(ScrollbarGeometry, DragTargetIsClamped) {
    ScrollbarAxisLayout l = scrollbar_axis_geometry(ScrollbarAxis::Vertical, {{0, 0}, {200, 200}},
                                                    {200, 400}, {}, 0, 8);
    EXPECT_EQ(scrollbar_drag_target(l, -50, 10), 0);
    EXPECT_EQ(scrollbar_drag_target(l, 500, 10), -200);
    EXPECT_FLOAT_EQ(scrollbar_drag_target(l, 4 + 10 + 48, 10), -100);
}

// 100 items of 20 px in a 200 × 200 area with a scrollbar over them.
struct Scrolled {
    VirtualListScrollHandle handle;
    std::optional<ScrollbarShow> mode;
    gui::AnyElement render(gui::Window&, gui::Context<Scrolled>&) {
        auto segments = std::make_shared<ListSegments>();
        segments->segments = {{0, 100, 0, 20}};
        segments->item_count = 100;
        segments->total_height = 2000;
        Scrollbar bar(std::make_shared<VirtualListScrollSource>(handle));
        bar = std::move(bar).id("test-scrollbar");
        if (mode)
            bar = std::move(bar).show(*mode);
        return gui::div()
            .w(gui::px(200))
            .h(gui::px(200))
            .relative()
            .child(VirtualList("virtual-list", segments,
                               [](ItemIndexRange r, gui::Window&, gui::App&) {
                                   std::vector<gui::AnyElement> out;
                                   for (size_t i = r.start; i < r.end; ++i)
                                       out.push_back(gui::div().h(gui::px(20)));
                                   return out;
                               })
                       .track_scroll(handle)
                       .size_full()
                       .overflow_scroll())
            .child(std::move(bar));
    }
};

class ScrollbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::install_test_platform(cx.app());
        theme::Theme::install(cx.app());
        theme::Theme::apply_palette(cx.app());
        view = cx.new_entity<Scrolled>(Scrolled{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(view), {300, 300}));
    }
    VirtualListScrollHandle handle() { return cx.read(view).handle; }
    // The alpha of the painted thumb (a quad in the strip), or -1 when none is painted.
    float thumb_alpha() {
        float alpha = -1;
        for (const auto& p : window->scene().primitives()) {
            const auto* q = std::get_if<gui::Quad>(&p.kind);
            if (q && q->bounds.left() >= 184 && q->bounds.size.width <= 8 &&
                q->bounds.size.width > 0)
                alpha = std::get<gui::Hsla>(q->background).a;
        }
        return alpha;
    }
    gui::TestAppContext cx;
    gui::Entity<Scrolled> view;
    std::optional<gui::TestWindow> window;
};

// Invisible until the content scrolls; then shown for 2 s, fading over the third second.
TEST_F(ScrollbarTest, ShowsWhileScrollingAndFades) {
    EXPECT_EQ(thumb_alpha(), 0);
    window->simulate_scroll({100, 100}, {0, -100});
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, -100);
    const float full = theme::Theme::global(cx.app()).scrollbar_thumb.a;
    EXPECT_EQ(thumb_alpha(), full);
    cx.advance_clock(2500ms);
    window->draw();
    EXPECT_GT(thumb_alpha(), 0);
    EXPECT_LT(thumb_alpha(), full);
    cx.advance_clock(600ms);
    window->draw();
    EXPECT_EQ(thumb_alpha(), 0);
}

// A press on the strip away from the thumb centres the thumb on the pointer as far as it can.
TEST_F(ScrollbarTest, PressOnTheStripJumps) {
    cx.update(view, [](Scrolled& s, auto& c) {
        s.mode = ScrollbarShow::Always;
        c.notify();
    });
    window->run_until_parked();
    window->simulate_click({192, 196});
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, -1800);
    window->simulate_click({192, 4});
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, 0);
}

// Dragging the thumb moves the content; past the end of the strip it holds at the end.
TEST_F(ScrollbarTest, DragMovesTheContent) {
    cx.update(view, [](Scrolled& s, auto& c) {
        s.mode = ScrollbarShow::Always;
        c.notify();
    });
    window->run_until_parked();
    window->simulate_mouse_move({192, 20});
    window->simulate_mouse_down({192, 20});
    window->run_until_parked();
    cx.advance_clock(20ms);
    window->simulate_mouse_move({192, 400}, gui::MouseButton::Left);
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, -1800);
    cx.advance_clock(20ms);
    window->simulate_mouse_up({192, -100});
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, 0);
}

// Content no longer than the area: no strip and no listeners for that axis.
TEST(ScrollbarContent, ShortContentShowsNoStrip) {
    gui::TestAppContext cx;
    gui::install_test_platform(cx.app());
    theme::Theme::install(cx.app());
    theme::Theme::apply_palette(cx.app());
    VirtualListScrollHandle handle;
    handle.record_sizes({200, 200}, {200, 200});
    struct View {
        VirtualListScrollHandle handle;
        gui::AnyElement render(gui::Window&, gui::Context<View>&) {
            return gui::div()
                .w(gui::px(200))
                .h(gui::px(200))
                .relative()
                .child(Scrollbar(std::make_shared<VirtualListScrollSource>(handle))
                           .show(ScrollbarShow::Always));
        }
    };
    auto v = cx.new_entity<View>(View{handle});
    auto w = gui::TestWindow::open(cx, gui::root_view(v), {300, 300});
    for (const auto& p : w.scene().primitives())
        EXPECT_FALSE(std::holds_alternative<gui::Quad>(p.kind));
}

// A scrollbar is named by its caller, or else after the line that built it; either name is the
// same every frame, so its element state carries over.
TEST(ScrollbarId, TheCallersIdOrTheCallSite) {
    auto source = std::make_shared<VirtualListScrollSource>(VirtualListScrollHandle{});
    auto built_here = [&] { return Scrollbar(source); };
    const auto line = std::to_string(__LINE__ - 1);
    EXPECT_EQ(Scrollbar(source).id(gui::ElementId("list-scrollbar")).element_id()->name,
              "list-scrollbar");
    const std::string named = built_here().element_id()->name;
    EXPECT_TRUE(named.starts_with("scrollbar-scrollbar_test.cpp:" + line + ":")) << named;
    EXPECT_EQ(built_here().element_id()->name, named);
}

}  // namespace
}  // namespace zephrin::components::scroll
