#include "components/virtual_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace zephrin::components {
namespace {

ListSegments uniform(size_t count, float height) {
    ListSegments s;
    s.segments.push_back({0, count, 0, height});
    s.item_count = count;
    s.total_height = float(count) * height;
    return s;
}

// Only the items crossing the viewport are built, plus one below.
TEST(VirtualListRange, VisibleItems) {
    struct Case {
        const char* why;
        ListSegments segments;
        float offset_y;
        float padding_top;
        float visible;
        ItemIndexRange range;
    };
    const Case cases[] = {
        {"scrolled into a long list", uniform(1000, 24), -2390, 0, 240, {99, 111}},
        {"padding at the top; an item starting at the bottom line counts",
         uniform(1000, 24),
         0,
         8,
         240,
         {0, 12}},
        {"a short list", uniform(3, 24), 0, 0, 240, {0, 3}},
        {"no items", uniform(0, 24), 0, 0, 240, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_item_range(c.segments, 0, c.offset_y, c.padding_top, c.visible), c.range)
            << c.why;
    }
}

// Revealing an item scrolls the least: bottom-aligned when below, top-aligned when above.
TEST(VirtualListRange, Reveal) {
    ListSegments s = uniform(100, 24);
    struct Case {
        const char* why;
        size_t index;
        float offset_y;
        float visible;
        float result;
    };
    const Case cases[] = {
        {"below: bottom-aligned", 5, 0, 100, 100 - 120 - 24},
        {"already visible: unchanged", 5, -44, 100, -44},
        {"above: top-aligned", 0, -500, 100, 0},
        {"past the end: the end of the content", 1000, 0, 100, 100 - 2400},
        {"taller than the viewport: its top wins", 3, 0, 10, -72},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reveal_offset(s, 0, c.index, c.offset_y, c.visible), c.result) << c.why;
}

// The gap goes between items: the content grows by it and every item but the last is given it.
TEST(VirtualListRange, GapBetweenItems) {
    ListSegments s = uniform(3, 20);
    EXPECT_EQ(s.content_height(4), 68);
    EXPECT_EQ(s.item_extent(0, 4), 24);
    EXPECT_EQ(s.item_extent(1, 4), 24);
    EXPECT_EQ(s.item_extent(2, 4), 20);
    EXPECT_EQ(s.item_y(2, 4), 48);
    EXPECT_EQ(uniform(0, 20).content_height(4), 0);
}

// A run of zero-height items (sections without headers) never holds a line, but revealing one
// goes to where the next item starts.
TEST(VirtualListRange, ZeroHeightRuns) {
    ListSegments s;
    s.segments = {{0, 1, 0, 0}, {1, 4, 0, 10}, {5, 1, 40, 0}, {6, 2, 40, 10}};
    s.item_count = 8;
    s.total_height = 60;
    EXPECT_EQ(s.item_at(0, 0), 1u);
    EXPECT_EQ(s.item_at(40, 0), 6u);
    EXPECT_EQ(reveal_offset(s, 0, 5, -55, 20), -40);
}

// A list of `count` items of 24 px in a 240 px box, recording which items each frame built.
struct Built {
    VirtualListScrollHandle handle;
    size_t count{1000};
    float overdraw{0};
    std::vector<size_t> last;
    std::shared_ptr<std::vector<size_t>> built = std::make_shared<std::vector<size_t>>();
    gui::AnyElement render(gui::Window&, gui::Context<Built>&) {
        auto segments = std::make_shared<ListSegments>(uniform(count, 24));
        built->clear();
        return gui::div()
            .w(gui::px(200))
            .h(gui::px(240))
            .child(
                VirtualList(
                    "virtual-list", segments,
                    [log = built](ItemIndexRange r, gui::Window&, gui::App&) {
                        std::vector<gui::AnyElement> out;
                        for (size_t i = r.start; i < r.end; ++i) {
                            log->push_back(i);
                            out.push_back(
                                gui::div().id(gui::ElementId("item", int64_t(i))).h(gui::px(24)));
                        }
                        return out;
                    })
                    .track_scroll(handle)
                    .overdraw(overdraw)
                    .draw_last(last)
                    .size_full()
                    .overflow_scroll());
    }
};

class VirtualListElement : public ::testing::Test {
protected:
    void SetUp() override {
        gui::install_test_platform(cx.app());
        view = cx.new_entity<Built>(Built{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(view), {300, 300}));
    }
    // Items built during the layout pass (item 0, to measure the width) and the prepaint pass.
    std::vector<size_t> prepainted() {
        auto all = *cx.read(view).built;
        return std::vector<size_t>(all.begin() + 1, all.end());
    }
    VirtualListScrollHandle handle() { return cx.read(view).handle; }
    void redraw() {
        cx.update(view, [](Built&, auto& c) { c.notify(); });
        window->run_until_parked();
    }
    gui::TestAppContext cx;
    gui::Entity<Built> view;
    std::optional<gui::TestWindow> window;
};

std::vector<size_t> iota(size_t from, size_t to) {
    std::vector<size_t> out;
    for (size_t i = from; i < to; ++i)
        out.push_back(i);
    return out;
}

// Only the items in view and one more are built; the wheel and reveal requests move the offset,
// which stays within the content.
TEST_F(VirtualListElement, BuildsOnlyVisibleItems) {
    EXPECT_EQ(prepainted(), iota(0, 12));  // item 10 starts on the bottom line; 11 is the extra
    handle().set_offset({0, -2390});
    redraw();
    EXPECT_EQ(prepainted(), iota(99, 111));
    window->simulate_scroll({100, 100}, {0, -10});
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, -2400);
    handle().scroll_to_item(0);
    redraw();
    EXPECT_EQ(handle().offset().y, 0);
    handle().scroll_to_item(5000);
    redraw();
    EXPECT_EQ(handle().offset().y, 240 - 24000);
    // A list that shrank pulls a left-over offset back.
    cx.update(view, [](Built& b, auto& c) {
        b.count = 20;
        c.notify();
    });
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, 240 - 480);
    cx.update(view, [](Built& b, auto& c) {
        b.count = 0;
        c.notify();
    });
    window->run_until_parked();
    EXPECT_EQ(handle().offset().y, 0);
    EXPECT_TRUE(cx.read(view).built->empty());
}

// Items displaced from their slots: the margin builds those just outside the viewport, and the
// items drawn last come after all others (so they paint and take the pointer above them).
TEST_F(VirtualListElement, OverdrawBuildsBeyondTheViewportAndRaisedItemsComeLast) {
    handle().set_offset({0, -240});
    redraw();
    EXPECT_EQ(prepainted(), iota(10, 22));
    cx.update(view, [](Built& b, auto& c) {
        b.overdraw = 48;
        b.last = {12};
        c.notify();
    });
    window->run_until_parked();
    EXPECT_EQ(prepainted(), iota(8, 24));
    std::string tree = window->element_tree();
    auto at = [&](const char* name) { return tree.find(name); };
    ASSERT_NE(at("div#item#12"), std::string::npos) << tree;
    EXPECT_GT(at("div#item#12"), at("div#item#23")) << tree;
    EXPECT_LT(at("div#item#11"), at("div#item#13")) << tree;
    cx.update(view, [](Built& b, auto& c) {
        b.overdraw = std::nanf("");
        c.notify();
    });
    window->run_until_parked();
    EXPECT_EQ(prepainted(), iota(10, 22)) << "a margin that is not a number counts as none";
}

}  // namespace
}  // namespace zephrin::components
