#include "gui/element/list.h"

#include <gtest/gtest.h>

#include <map>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using ListTest = testing::WindowFixture;

// A list of rows whose heights a test controls, in a 200 × 100 window, noting which rows built.
struct Rows {
    std::vector<float> heights;
    std::vector<size_t> built;
    ListState state;

    AnyElement render() {
        built.clear();
        return div().size_full().flex_col().child(
            list(state, [this](size_t i, Window&, App&) -> AnyElement {
                built.push_back(i);
                return div().w_full().h(px(heights.at(i)));
            }).flex_1());
    }
};

TestWindow open_rows(TestAppContext& cx, Rows& rows) {
    return open_lambda(cx, [&rows](Window&, Context<LambdaView>&) { return rows.render(); },
                       {200, 100});
}

std::vector<size_t> sorted_unique(std::vector<size_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

TEST_F(ListTest, BuildsOnlyTheRowsInViewPlusTheOverdraw) {
    Rows rows{std::vector<float>(10000, 20.f), {}, ListState(10000, ListAlignment::Top, 30)};
    auto w = open_rows(cx, rows);
    // 100 px of view and 30 px below: rows 0..6.
    EXPECT_EQ(sorted_unique(rows.built), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rows.state.bounds_for_item(2), (Bounds<>{{0, 40}, {200, 20}}));

    w.simulate_scroll({100, 50}, {0, -510});  // 510 px down
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{25, 10}));
    EXPECT_EQ(rows.state.bounds_for_item(25), (Bounds<>{{0, -10}, {200, 20}}));
    // Row 24 reaches into the 30 px overdraw above, rows 30 and 31 into the one below.
    EXPECT_TRUE(rows.state.bounds_for_item(24).has_value());
    EXPECT_TRUE(rows.state.bounds_for_item(31).has_value());
    EXPECT_FALSE(rows.state.bounds_for_item(23).has_value());
    EXPECT_FALSE(rows.state.bounds_for_item(32).has_value());
    EXPECT_LT(sorted_unique(rows.built).size(), 40u);
    EXPECT_FLOAT_EQ(rows.state.scroll_offset(), 510);
    EXPECT_FLOAT_EQ(rows.state.viewport_height(), 100);
}

TEST_F(ListTest, ScrollingStopsAtBothEnds) {
    Rows rows{std::vector<float>(10, 20.f), {}, ListState(10, ListAlignment::Top, 0)};
    auto w = open_rows(cx, rows);
    w.simulate_scroll({100, 50}, {0, 50});  // up, already at the top
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{0, 0}));
    w.simulate_scroll({100, 50}, {0, -1000});
    // 200 px of rows in a 100 px viewport: row 5 at the top.
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{5, 0}));
    EXPECT_EQ(rows.state.bounds_for_item(9), (Bounds<>{{0, 80}, {200, 20}}));
}

TEST_F(ListTest, SplicesKeepTheTopRowInPlace) {
    Rows rows{std::vector<float>(50, 20.f), {}, ListState(50)};
    auto w = open_rows(cx, rows);
    rows.state.scroll_to({10, 5});
    struct Case {
        const char* name;
        ItemRange range;
        size_t count;
        ListOffset top;
    };
    const Case cases[] = {
        {"insert above", {0, 0}, 3, {13, 5}},         {"remove above", {0, 2}, 0, {11, 5}},
        {"replace above", {0, 1}, 4, {14, 5}},        {"below", {20, 30}, 0, {14, 5}},
        {"the top row itself", {13, 15}, 1, {13, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = rows.state.item_count();
        rows.state.splice(c.range, c.count);
        rows.heights.assign(rows.state.item_count(), 20.f);
        EXPECT_EQ(rows.state.item_count(), before - (c.range.end - c.range.start) + c.count);
        EXPECT_EQ(rows.state.logical_scroll_top(), c.top);
        w.window().refresh();
        w.run_until_parked();
        EXPECT_EQ(rows.state.logical_scroll_top(), c.top);
    }
    // New rows are unmeasured until laid out.
    rows.state.splice({40, 40}, 1);
    EXPECT_FALSE(rows.state.item_height(40).has_value());
    EXPECT_EQ(rows.state.item_height(13), 20.f);
}

TEST_F(ListTest, RevealScrollsTheLeastToShowARow) {
    Rows rows{std::vector<float>(100, 30.f), {}, ListState(100)};
    auto w = open_rows(cx, rows);
    rows.state.scroll_to_reveal_item(2);  // in view already
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{0, 0}));

    rows.state.scroll_to_reveal_item(40);  // far below: its bottom meets the viewport's bottom
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.bounds_for_item(40)->bottom(), 100);
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{37, 20}));

    rows.state.scroll_to_reveal_item(20);  // above: its top meets the viewport's top
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{20, 0}));

    rows.heights[60] = 250;  // taller than the viewport: its top
    rows.state.scroll_to_reveal_item(60);
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{60, 0}));
}

TEST_F(ListTest, BottomAlignedListFollowsItsEndUntilScrolledUp) {
    Rows rows{std::vector<float>(3, 40.f), {}, ListState(3, ListAlignment::Bottom, 0)};
    std::vector<ListScrollEvent> events;
    rows.state.set_scroll_handler(
        [&](const ListScrollEvent& e, Window&, App&) { events.push_back(e); });
    auto w = open_rows(cx, rows);
    EXPECT_EQ(rows.state.bounds_for_item(2)->bottom(), 100);
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{3, 0}));

    rows.state.splice({3, 3}, 2);
    rows.heights.assign(5, 40.f);
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.bounds_for_item(4)->bottom(), 100);
    EXPECT_TRUE(rows.state.is_following_end());

    w.simulate_scroll({100, 50}, {0, 30});  // up
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().following_end);
    EXPECT_FALSE(rows.state.is_following_end());
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{1, 30}));

    rows.state.splice({5, 5}, 1);  // a new row does not move a list that was scrolled up
    rows.heights.assign(6, 40.f);
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{1, 30}));

    w.simulate_scroll({100, 50}, {0, -500});  // back down to the end
    EXPECT_TRUE(events.back().following_end);
    EXPECT_TRUE(rows.state.is_following_end());
    EXPECT_EQ(rows.state.bounds_for_item(5)->bottom(), 100);
}

TEST_F(ListTest, RemeasureAndTheMeasureKeyForgetHeights) {
    Rows rows{std::vector<float>(5, 20.f), {}, ListState(5)};
    uint64_t key = 1;
    auto w = open_lambda(
        cx,
        [&](Window&, Context<LambdaView>&) -> AnyElement {
            return div().size_full().child(list(rows.state,
                                                [&](size_t i, Window&, App&) -> AnyElement {
                                                    return div().w_full().h(px(rows.heights.at(i)));
                                                })
                                               .measure_key(key)
                                               .size_to_content(70));
        },
        {200, 300});
    // Sized to its rows up to 70 px.
    EXPECT_EQ(w.element_bounds("list")->size.height, 70);
    rows.heights = {10, 10, 10, 10, 10};
    rows.state.remeasure_items({0, 5});
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(w.element_bounds("list")->size.height, 50);
    EXPECT_FLOAT_EQ(rows.state.content_height(), 50);

    rows.heights = {5, 5, 5, 5, 5};
    key = 2;
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(w.element_bounds("list")->size.height, 25);
}

TEST_F(ListTest, ScrollbarHooksMapPixelsToTheLogicalTop) {
    Rows rows{std::vector<float>(20, 25.f), {}, ListState(20)};
    auto w = open_rows(cx, rows);
    EXPECT_FLOAT_EQ(rows.state.max_offset_for_scrollbar(), 400);
    rows.state.set_offset_from_scrollbar(130);
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{5, 5}));
    rows.state.set_offset_from_scrollbar(10000);
    w.window().refresh();
    w.run_until_parked();
    EXPECT_FLOAT_EQ(rows.state.scroll_px_offset_for_scrollbar(), 400);
}

// A thumb dragged past an empty row puts the top on the rows below it, with no more than a row's
// offset into its top row, and lays out only the rows around it.
TEST_F(ListTest, AScrollbarOffsetGoesOnPastEmptyRows) {
    std::vector<float> heights;
    for (int i = 0; i < 3000; ++i)
        heights.push_back(i % 2 ? 0.f : 20.f);
    Rows rows{heights, {}, ListState(3000)};
    auto w = open_rows(cx, rows);
    rows.state.set_offset_from_scrollbar(20000);
    const ListOffset top = rows.state.logical_scroll_top();
    EXPECT_GT(top.item, 1000u);
    EXPECT_LT(top.offset_in_item, 20);
    w.window().refresh();
    w.run_until_parked();
    EXPECT_LT(sorted_unique(rows.built).size(), 100u);
    EXPECT_GT(rows.built.front(), 1000u);
}

// Rows made of segments that, like a long text, are laid out only where they are in view: a
// segment stands at its estimate until the row is laid out with it in view.
struct Segmented {
    struct Segment {
        float real;
        float estimate;
        bool measured{false};
    };
    std::vector<std::vector<Segment>> rows;
    ListState state;
    // The window y of every segment of the rows drawn by the last frame.
    std::map<std::pair<size_t, size_t>, float> tops;

    float height(size_t row) const {
        float h = 0;
        for (const Segment& g : rows[row])
            h += g.measured ? g.real : g.estimate;
        return h;
    }

    AnyElement render();
};

class SegmentRow final : public Element {
public:
    SegmentRow(Segmented* rows, size_t row) : rows_(rows), row_(row) {}
    LayoutId request_layout(Window& window, App&) override {
        LayoutStyle style;
        style.size.width = length(fraction(1.f));
        return window.layout_engine().request_measured_layout(
            style,
            [rows = rows_, row = row_](Size<std::optional<Pixels>> known, Size<AvailableSpace>) {
                ListRowLayout* in = ListRowLayout::current();
                if (in && in->in_view()) {
                    float top = in->visible_top, bottom = in->visible_bottom, anchor = in->anchor,
                          y = 0;
                    for (auto& g : rows->rows[row]) {
                        float h = g.measured ? g.real : g.estimate;
                        if (!g.measured && y < bottom && y + h > top) {
                            g.measured = true;
                            if (y < anchor) {
                                float d = g.real - h;
                                top += d, bottom += d, anchor += d;
                                in->shift_anchor(d);
                            }
                            h = g.real;
                        }
                        y += h;
                    }
                }
                return Size<>{known.width.value_or(0), rows->height(row)};
            });
    }
    void prepaint(Bounds<> bounds, Window&, App&) override {
        float y = bounds.top();
        for (size_t k = 0; k < rows_->rows[row_].size(); ++k) {
            rows_->tops[{row_, k}] = y;
            const auto& g = rows_->rows[row_][k];
            y += g.measured ? g.real : g.estimate;
        }
    }
    void paint(Bounds<>, Window&, App&) override {}

private:
    Segmented* rows_;
    size_t row_;
};

AnyElement Segmented::render() {
    tops.clear();
    return div().size_full().flex_col().child(
        list(state, [this](size_t i, Window&, App&) -> AnyElement {
            return SegmentRow(this, i);
        }).flex_1());
}

TestWindow open_segments(TestAppContext& cx, Segmented& rows) {
    return open_lambda(cx, [&rows](Window&, Context<LambdaView>&) { return rows.render(); },
                       {200, 100});
}

// `count` rows of ten 30 px segments estimated at `estimate` px each.
Segmented segmented(size_t count, float estimate, ListAlignment alignment = ListAlignment::Top) {
    Segmented rows{{}, ListState(count, alignment, 0), {}};
    rows.rows.assign(count, std::vector<Segmented::Segment>(10, {30, estimate}));
    return rows;
}

TEST_F(ListTest, RowsLaidOutOnlyInViewKeepWhatWasInViewInPlace) {
    // Estimates too small and too large: each way, scrolling moves what was in view by exactly
    // the distance scrolled, though the rows measure what comes into view as it comes.
    for (float estimate : {10.f, 55.f}) {
        SCOPED_TRACE(estimate);
        Segmented rows = segmented(20, estimate);
        auto w = open_segments(cx, rows);
        // Only what is in view was measured.
        EXPECT_TRUE(rows.rows[0][0].measured);
        EXPECT_FALSE(rows.rows[0][9].measured);
        EXPECT_FALSE(rows.rows[3][0].measured);

        rows.state.scroll_to({10, 5 * estimate});  // a jump: row 10 from its sixth segment
        w.window().refresh();
        w.run_until_parked();
        ASSERT_TRUE(rows.tops.contains({10, 5}));
        EXPECT_FLOAT_EQ((rows.tops[{10, 5}]), 0) << "the jump's target stays at the top";
        for (float step : {25.f, 40.f, 7.f, -30.f, 120.f}) {
            SCOPED_TRACE(step);
            float before = rows.tops[{10, 6}];
            w.simulate_scroll({100, 50}, {0, step});  // positive: up
            ASSERT_TRUE(rows.tops.contains({10, 6}));
            EXPECT_FLOAT_EQ((rows.tops[{10, 6}]), before + step);
            // Every segment drawn in view was measured.
            for (const auto& [at, y] : rows.tops) {
                const auto& g = rows.rows[at.first][at.second];
                if (y < 100 && y + (g.measured ? g.real : g.estimate) > 0) {
                    EXPECT_TRUE(g.measured) << at.first << "/" << at.second;
                }
            }
        }
        // Segments follow one another without gaps or overlaps across rows.
        std::optional<float> last;
        for (const auto& [at, y] : rows.tops) {
            if (last) {
                EXPECT_FLOAT_EQ(y, *last) << at.first << "/" << at.second;
            }
            const auto& g = rows.rows[at.first][at.second];
            last = y + (g.measured ? g.real : g.estimate);
        }
    }
}

TEST_F(ListTest, HeightsConvergeToTheMeasuredOnes) {
    // Scrolled through once, every row is measured whole and the offsets are exact.
    Segmented rows = segmented(6, 12);
    auto w = open_segments(cx, rows);
    EXPECT_LT(rows.state.content_height(), 6 * 300.f);
    for (int i = 0; i < 30; ++i)
        w.simulate_scroll({100, 50}, {0, -90});
    for (size_t r = 0; r < 6; ++r)
        EXPECT_EQ(rows.state.item_height(r), 300.f) << r;
    EXPECT_FLOAT_EQ(rows.state.content_height(), 1800);
    EXPECT_FLOAT_EQ(rows.state.scroll_offset(), 1700);
    EXPECT_EQ(rows.tops[std::make_pair(size_t{5}, size_t{9})], 70);
}

TEST_F(ListTest, RevealAndTheEndHoldWithRowsMeasuredInView) {
    Segmented rows = segmented(30, 8, ListAlignment::Bottom);
    auto w = open_segments(cx, rows);
    // Following the end: the last segment's bottom is the viewport's.
    EXPECT_TRUE(rows.state.is_following_end());
    EXPECT_FLOAT_EQ(rows.tops[std::make_pair(size_t{29}, size_t{9})], 70);
    EXPECT_TRUE(rows.rows[29][7].measured);

    // A row revealed from below the view shows its top; one from above shows it at the top.
    rows.state.scroll_to({0, 0});
    w.window().refresh();
    w.run_until_parked();
    rows.state.scroll_to_reveal_item(12);
    w.window().refresh();
    w.run_until_parked();
    ASSERT_TRUE(rows.state.bounds_for_item(12));
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{12, 0}));
    EXPECT_FLOAT_EQ(rows.tops[std::make_pair(size_t{12}, size_t{0})], 0);
    rows.state.scroll_to_reveal_item(4);
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(rows.state.logical_scroll_top(), (ListOffset{4, 0}));
    EXPECT_FLOAT_EQ(rows.tops[std::make_pair(size_t{4}, size_t{0})], 0);
}

TEST_F(ListTest, RowsAboutToComeIntoViewAreBuiltAheadOnceARowPreparesItself) {
    // Rows of 20 px in a 100 px view; `prepares` rows hold something that prepares itself.
    struct Ahead {
        bool prepares{false};
        std::vector<size_t> ahead;
        ListState state{1000};
        AnyElement render() {
            ahead.clear();
            return div().size_full().flex_col().child(
                list(state, [this](size_t i, Window&, App&) -> AnyElement {
                    ListRowLayout* row = ListRowLayout::current();
                    if (row && row->ahead)
                        ahead.push_back(i);
                    else if (row && prepares)
                        row->prepares_ahead = true;
                    return div().w_full().h(px(20));
                }).flex_1());
        }
    } rows;
    auto w = open_lambda(cx, [&rows](Window&, Context<LambdaView>&) { return rows.render(); },
                         {200, 100});
    // Nothing in the rows prepares itself: nothing is built ahead.
    EXPECT_TRUE(rows.ahead.empty());

    rows.prepares = true;
    auto frame = [&] {
        w.window().refresh();
        w.run_until_parked();
        return sorted_unique(rows.ahead);
    };
    frame();  // the rows in view say so as they are laid out
    // Below the view, at most four unmeasured rows within a view's height; none above the top.
    EXPECT_EQ(frame(), (std::vector<size_t>{5, 6, 7, 8}));

    rows.state.scroll_to({50, 0});
    EXPECT_EQ(frame(), (std::vector<size_t>{46, 47, 48, 49, 55, 56, 57, 58}));
    // Built ahead, never laid out nor placed.
    EXPECT_FALSE(rows.state.item_height(55).has_value());
    EXPECT_FALSE(rows.state.bounds_for_item(55).has_value());

    // Rows measured before are not built again; the band reaches a view's height past them.
    rows.state.scroll_by(40);
    EXPECT_EQ(frame(), (std::vector<size_t>{47, 48, 49, 57, 58, 59, 60}));
}

}  // namespace
}  // namespace gui
