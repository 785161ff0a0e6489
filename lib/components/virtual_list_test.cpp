#include "components/virtual_list.h"

#include <gtest/gtest.h>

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
        {"padding at the top; an item starting at the bottom line counts", uniform(1000, 24), 0,
         8, 240, {0, 12}},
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

}  // namespace
}  // namespace zephrin::components
