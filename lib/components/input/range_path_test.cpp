#include "components/input/range_path.h"

#include <gtest/gtest.h>

namespace zephrin::components {
namespace {

using Points = std::vector<gui::Point<>>;

// Rows of a monospaced text, 10 px a byte, 20 px high, starting at the given offsets and tops.
std::vector<RangeRow> rows_of(std::initializer_list<std::tuple<size_t, size_t, float>> rows) {
    std::vector<RangeRow> out;
    for (auto [start, len, top] : rows)
        out.push_back({start, len, top,
                       [len](size_t i) { return 10.f * static_cast<float>(std::min(i, len)); }});
    return out;
}

// Which rows a range touches and where: an empty row or a line end selected still shows 6 px.
TEST(RangePath, RectanglesCoverTheRangeOnEveryRowItTouches) {
    // "hello\n\nworld": rows at 0 (5 bytes), 6 (empty), 7 (5 bytes).
    auto rows = rows_of({{0, 5, 0}, {6, 0, 20}, {7, 5, 40}});
    struct Case {
        ByteRange range;
        std::vector<gui::Bounds<>> rects;
    } cases[] = {
        {{1, 3}, {{{110, 0}, {20, 20}}}},
        {{2, 2}, {}},
        {{4, 8}, {{{140, 0}, {10, 20}}, {{100, 20}, {6, 20}}, {{100, 40}, {10, 20}}}},
        {{5, 6}, {{{150, 0}, {6, 20}}}},
        {{0, 12}, {{{100, 0}, {50, 20}}, {{100, 20}, {6, 20}}, {{100, 40}, {50, 20}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(range_rects(c.range, rows, 20, 100), c.rects)
            << c.range.start << ".." << c.range.end;
}

// Rectangles that touch (or nearly) form one outline tracing their union; a gap of more than half
// a line starts another.
TEST(RangePath, NeighbouringRowsJoinOnePolygon) {
    using B = gui::Bounds<>;
    struct Case {
        std::vector<B> rects;
        std::vector<Points> polygons;
    } cases[] = {
        {{B{{0, 0}, {10, 20}}}, {{{10, 0}, {10, 20}, {0, 20}, {0, 0}}}},
        // A selection from the middle of one row to the middle of the next.
        {{B{{50, 0}, {150, 20}}, B{{0, 20}, {30, 20}}},
         {{{200, 0},
           {200, 20},
           {50, 20},
           {30, 20},
           {30, 40},
           {0, 40},
           {0, 20},
           {50, 20},
           {50, 0}}}},
        // Gaps of exactly half a line still join; more than that splits.
        {{B{{0, 0}, {10, 20}}, B{{0, 30}, {10, 20}}},
         {{{10, 0}, {10, 20}, {0, 20}, {10, 30}, {10, 50}, {0, 50}, {0, 30}, {0, 0}}}},
        {{B{{0, 0}, {10, 20}}, B{{0, 31}, {10, 20}}},
         {{{10, 0}, {10, 20}, {0, 20}, {0, 0}}, {{10, 31}, {10, 51}, {0, 51}, {0, 31}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(range_polygons(c.rects, 20), c.polygons) << c.rects.size();
}

// The path holds one closed contour per polygon, and nothing for a range off every row.
TEST(RangePath, PathHasAContourPerPolygon) {
    auto rows = rows_of({{0, 5, 0}, {6, 5, 60}});
    auto contours = [](const std::optional<gui::Path>& p) {
        size_t n = 0;
        for (const auto& c : p->commands())
            n += c.verb == gui::PathVerb::Close;
        return n;
    };
    auto far_apart = range_path({1, 8}, rows, 20, 0);
    ASSERT_TRUE(far_apart);
    EXPECT_EQ(contours(far_apart), 2u);
    EXPECT_FALSE(range_path({20, 30}, rows, 20, 0));
}

}  // namespace
}  // namespace zephrin::components
