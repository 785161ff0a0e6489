#include "components/list/list_layout.h"

#include <gtest/gtest.h>

namespace zephrin::components::list {
namespace {

// Flat items: each section gives a header item, then its rows.
TEST(ListLayout, FlatIndexMapping) {
    const std::vector<size_t> counts{2, 0, 3};
    struct Case {
        size_t flat;
        FlatItem::Kind kind;
        IndexPath path;
    };
    using K = FlatItem::Kind;
    const Case cases[] = {
        {0, K::Header, {0, 0, 0}}, {1, K::Row, {0, 0, 0}},    {2, K::Row, {0, 1, 0}},
        {3, K::Header, {1, 0, 0}}, {4, K::Header, {2, 0, 0}}, {5, K::Row, {2, 0, 0}},
        {7, K::Row, {2, 2, 0}},    {8, K::None, {}},
    };
    for (const Case& c : cases) {
        FlatItem item = flat_item_at(counts, c.flat);
        EXPECT_EQ(item.kind, c.kind) << c.flat;
        if (c.kind == K::None)
            continue;
        EXPECT_EQ(item.path, c.path) << c.flat;
        if (c.kind == K::Row)
            EXPECT_EQ(flat_index_of_row(counts, c.path), c.flat);
        else
            EXPECT_EQ(flat_index_of_header(counts, c.path.section), c.flat);
    }
}

// Segments: a header run per section (height 0 without a header) and a row run per non-empty
// section; rebuilt only when a measured input changed.
TEST(ListLayout, SegmentsAreRebuiltOnlyWhenAnInputChanged) {
    ListLayout layout;
    EXPECT_TRUE(update_list_layout(layout, {20, 0, 10}, {100, 24}, {2, 0, 3}));
    const ListSegments& s = *layout.segments;
    EXPECT_EQ(s.item_count, 8u);
    EXPECT_EQ(s.total_height, 20 + 2 * 24 + 0 + 10 + 3 * 24);
    EXPECT_EQ(s.segments,
              (std::vector<ListSegment>{
                  {0, 1, 0, 20}, {1, 2, 20, 24}, {3, 1, 68, 0}, {4, 1, 68, 10}, {5, 3, 78, 24}}));
    EXPECT_EQ(layout.row_count, 5u);

    SharedListSegments before = layout.segments;
    EXPECT_FALSE(update_list_layout(layout, {20, 0, 10}, {100, 24}, {2, 0, 3}));
    EXPECT_EQ(layout.segments, before);
    EXPECT_TRUE(update_list_layout(layout, {20, 0, 12}, {100, 24}, {2, 0, 3}));
    EXPECT_NE(layout.segments, before);
}

// A list with no sections is empty; one with empty sections is not (to the listeners).
TEST(ListLayout, EmptinessAndRowExistence) {
    ListLayout layout;
    EXPECT_TRUE(layout.is_empty());
    update_list_layout(layout, {0}, {10, 10}, {0});
    EXPECT_FALSE(layout.is_empty());
    EXPECT_FALSE(layout.has_row({0, 0, 0}));
    update_list_layout(layout, {0, 0}, {10, 10}, {1, 2});
    EXPECT_TRUE(layout.has_row({1, 1, 0}));
    EXPECT_FALSE(layout.has_row({1, 2, 0}));
    EXPECT_FALSE(layout.has_row({2, 0, 0}));
}

// The highlight slides 180 ms with ease-out quint; a new target mid-slide starts from where the
// box is; rebuilt segments make it jump.
TEST(ListLayout, HighlightSlide) {
    using namespace std::chrono_literals;
    auto segments = std::make_shared<const ListSegments>();
    gui::TimePoint t0{};
    std::optional<HighlightAnimation> h;
    retarget_highlight(h, segments, 0, t0);
    EXPECT_FALSE(h->running(t0));
    retarget_highlight(h, segments, 100, t0);
    EXPECT_EQ(h->position(t0), 0);
    EXPECT_TRUE(h->running(t0 + 90ms));
    float mid = h->position(t0 + 90ms);
    EXPECT_NEAR(mid, 100 * (1 - std::pow(0.5f, 5.f)), 0.01);
    EXPECT_EQ(h->position(t0 + 180ms), 100);
    EXPECT_FALSE(h->running(t0 + 180ms));

    retarget_highlight(h, segments, 200, t0 + 90ms);
    EXPECT_NEAR(h->from_y, mid, 0.01);
    EXPECT_EQ(h->to_y, 200);
    // The same target keeps the running slide.
    HighlightAnimation kept = *h;
    retarget_highlight(h, segments, 200, t0 + 120ms);
    EXPECT_EQ(h->started_at, kept.started_at);
    // A clock reading before the start counts as the start.
    EXPECT_NEAR(h->position(t0), mid, 0.01);

    auto rebuilt = std::make_shared<const ListSegments>();
    retarget_highlight(h, rebuilt, 300, t0 + 100ms);
    EXPECT_EQ(h->from_y, 300);
    EXPECT_EQ(h->to_y, 300);
}

}  // namespace
}  // namespace zephrin::components::list
