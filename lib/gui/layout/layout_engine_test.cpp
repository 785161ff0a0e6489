// What no browser fixture shows: the engine's frame API, measure callbacks, scratch passes and
// the answers it keeps for a frame.
// Box geometry itself is held to Chromium by tests/layout.

#include "gui/layout/layout_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "gui/layout/layout_tree.h"

namespace gui {
namespace {

LayoutStyle sized(float w, float h) {
    LayoutStyle s;
    s.size = {length(px(w)), length(px(h))};
    return s;
}

Size<AvailableSpace> space(float w, float h) {
    return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

TEST(LayoutEngine, BoundsAreRelativeToTheParentBorderBox) {
    LayoutEngine engine;
    LayoutId leaf = engine.request_layout(sized(10, 10), {});
    LayoutStyle mid = sized(50, 50);
    mid.padding = Edges<DefiniteLength>::all(px(5));
    mid.border_widths = Edges<DefiniteLength>::all(px(2));
    LayoutId middle = engine.request_layout(mid, std::vector{leaf});
    LayoutStyle outer;
    outer.padding = Edges<DefiniteLength>::all(px(20));
    LayoutId root = engine.request_layout(outer, std::vector{middle});
    engine.compute_layout(root, space(200, 100), 16);

    EXPECT_EQ(engine.layout_bounds(root), (Bounds<Pixels>{{0, 0}, {200, 90}}));
    EXPECT_EQ(engine.layout_bounds(middle), (Bounds<Pixels>{{20, 20}, {50, 50}}));
    EXPECT_EQ(engine.layout_bounds(leaf), (Bounds<Pixels>{{7, 7}, {10, 10}}));
}

TEST(LayoutEngine, MeasureCallbackGetsKnownWidthAndAvailableSpace) {
    LayoutEngine engine;
    std::vector<std::pair<Size<std::optional<Pixels>>, Size<AvailableSpace>>> calls;
    // Text-like content: 100 px on one line, 10 px lines, wraps at half its width.
    MeasureFn measure = [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
        calls.push_back({known, avail});
        Pixels w = known.width                                            ? *known.width
                   : avail.width.kind == AvailableSpace::Kind::MinContent ? 50.f
                   : avail.width.kind == AvailableSpace::Kind::MaxContent
                       ? 100.f
                       : std::clamp(avail.width.value, 50.f, 100.f);
        return Size<Pixels>{w, w < 100 ? 20.f : 10.f};
    };
    LayoutStyle text;
    text.padding = Edges<DefiniteLength>::all(px(4));
    LayoutId leaf = engine.request_measured_layout(text, measure);
    LayoutStyle row;
    row.size.width = length(px(80));
    LayoutId root = engine.request_layout(row, std::vector{leaf});
    engine.compute_layout(root, space(300, 300), 16);

    // Shrunk from 108 (max-content plus padding) to the 80 px row, down to no less than
    // min-content.
    EXPECT_EQ(engine.layout_bounds(leaf), (Bounds<Pixels>{{0, 0}, {80, 28}}));
    bool asked_min = false, asked_max = false, laid_out_at_72 = false;
    for (const auto& [known, avail] : calls) {
        asked_min |= avail.width.kind == AvailableSpace::Kind::MinContent;
        asked_max |= avail.width.kind == AvailableSpace::Kind::MaxContent;
        laid_out_at_72 |= known.width == std::optional<Pixels>(72.f);
    }
    EXPECT_TRUE(asked_min);
    EXPECT_TRUE(asked_max);
    EXPECT_TRUE(laid_out_at_72) << "the content box width is passed as known";
}

// Measuring is the costly part of a leaf (shaping text), and its container asks for the same
// height again when it lays the leaf out for good: the answer is kept for the frame.
TEST(LayoutEngine, ALeafIsMeasuredOnceForEachWidthAndAvailableHeight) {
    LayoutEngine engine;
    std::map<std::pair<Pixels, Pixels>, int> heights_asked;
    MeasureFn measure = [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
        if (known.width)
            ++heights_asked[{*known.width, avail.height.value}];
        Pixels w = known.width                                            ? *known.width
                   : avail.width.kind == AvailableSpace::Kind::MinContent ? 50.f
                                                                          : 100.f;
        return Size<Pixels>{w, w < 100 ? 20.f : 10.f};
    };
    LayoutId leaf = engine.request_measured_layout({}, measure);
    LayoutStyle row;
    row.size.width = length(px(80));
    row.align_items = AlignItems::FlexStart;
    LayoutId root = engine.request_layout(row, std::vector{leaf});
    engine.compute_layout(root, space(300, 300), 16);

    EXPECT_EQ(engine.layout_bounds(leaf), (Bounds<Pixels>{{0, 0}, {80, 20}}));
    ASSERT_FALSE(heights_asked.empty());
    for (const auto& [key, count] : heights_asked)
        EXPECT_EQ(count, 1) << "width " << key.first << ", available height " << key.second;
}

TEST(LayoutEngine, MeasureIsAScratchPassThatLeavesBoundsAlone) {
    LayoutEngine engine;
    LayoutStyle grow;
    grow.flex_grow = 1;
    LayoutId child = engine.request_layout(grow, {});
    LayoutId root = engine.request_layout(sized(0, 20), std::vector{child});
    LayoutStyle auto_root;
    LayoutId free_root = engine.request_layout(auto_root, std::vector{root});
    engine.compute_layout(free_root, space(300, 100), 16);
    Bounds<Pixels> before = engine.layout_bounds(child);

    Size<Pixels> min = engine.measure(
        free_root, {AvailableSpace::min_content(), AvailableSpace::max_content()}, 16);
    EXPECT_EQ(min, (Size<Pixels>{0, 20}));
    EXPECT_EQ(engine.layout_bounds(child), before);
    EXPECT_EQ(engine.layout_bounds(free_root), (Bounds<Pixels>{{0, 0}, {300, 20}}))
        << "the measured root keeps the bounds its layout gave it";
}

TEST(LayoutEngine, DetachedSubtreeLaysOutAsItsOwnRoot) {
    LayoutEngine engine;
    LayoutStyle half;
    half.size = {length(percent(50)), length(percent(25))};
    LayoutId leaf = engine.request_layout(half, {});
    LayoutStyle detached;
    detached.margin.left = length(px(3));
    detached.size.height = length(percent(50));
    LayoutId sub = engine.request_layout(detached, std::vector{leaf});
    LayoutId root = engine.request_layout(sized(10, 10), {});
    engine.compute_layout(root, space(500, 500), 16);
    engine.compute_layout(sub, space(200, 80), 16);

    EXPECT_EQ(engine.layout_bounds(sub), (Bounds<Pixels>{{3, 0}, {197, 40}}));
    EXPECT_EQ(engine.layout_bounds(leaf), (Bounds<Pixels>{{0, 0}, {98.5f, 10}}));
    EXPECT_EQ(engine.layout_bounds(root), (Bounds<Pixels>{{0, 0}, {10, 10}}));
}

TEST(LayoutEngine, RemSizeScalesRemLengths) {
    LayoutEngine engine;
    LayoutStyle s;
    s.size = {length(rems(2)), length(rems(1))};
    LayoutId root = engine.request_layout(s, {});
    engine.compute_layout(root, space(500, 500), 16);
    EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{32, 16}));
    engine.compute_layout(root, space(500, 500), 20);
    EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{40, 20}));
}

TEST(LayoutEngine, ClearStartsAFreshFrame) {
    LayoutEngine engine;
    engine.request_layout(sized(1, 1), {});
    engine.request_layout(sized(2, 2), {});
    EXPECT_EQ(engine.node_count(), 2u);
    engine.clear();
    EXPECT_EQ(engine.node_count(), 0u);
    LayoutId root = engine.request_layout(sized(7, 8), {});
    engine.compute_layout(root, space(100, 100), 16);
    EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{7, 8}));
}

// A node of a frame that clear() ended must not be laid out, measured or read as if it were one
// of the new frame's (its index may be past the new tree's end, or another node's): each use
// stops the program with the reason.
TEST(LayoutEngineDeathTest, ANodeOfAnEarlierFrameIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::function<void(LayoutEngine&, LayoutId)>> uses = {
        [](LayoutEngine& e, LayoutId old) { e.compute_layout(old, space(10, 10), 16); },
        [](LayoutEngine& e, LayoutId old) { e.measure(old, space(10, 10), 16); },
        [](LayoutEngine& e, LayoutId old) { (void)e.layout_bounds(old); },
        [](LayoutEngine& e, LayoutId old) { e.request_layout(sized(1, 1), std::vector{old}); },
    };
    for (std::size_t i = 0; i < uses.size(); ++i) {
        EXPECT_DEATH(
            {
                LayoutEngine engine;
                engine.request_layout(sized(1, 1), {});
                LayoutId old = engine.request_layout(sized(2, 2), {});
                engine.clear();
                uses[i](engine, old);
            },
            "layout (node from an earlier frame|child requested after its parent)")
            << "use " << i;
    }
}

// A tree made again every frame keeps room for about the nodes it had, not all the spare a
// growing vector reserved; a frame of the same size then fits without growing, and a larger one
// grows the room once. A tree cleared with all its room keeps what it grew.
TEST(LayoutEngine, AFrameTreeKeepsRoomNearTheNodesItHad) {
    auto frame = [](LayoutEngine& engine, std::size_t nodes) {
        for (std::size_t i = 0; i < nodes; ++i)
            engine.request_layout(sized(1, 1), {});
        return engine.node_room();
    };
    struct Case {
        std::size_t nodes;
    };
    const Case cases[] = {{164}, {164}, {300}, {300}, {90}, {1}};
    LayoutEngine window;
    for (const auto& c : cases) {
        frame(window, c.nodes);
        window.clear(LayoutEngine::Room::FitLastTree);
        const std::size_t room = window.node_room();
        EXPECT_GE(room, c.nodes);
        EXPECT_LE(room, c.nodes + c.nodes / 4 + 1) << c.nodes;
        EXPECT_EQ(frame(window, c.nodes), room) << c.nodes << " nodes fit again without growing";
        window.clear(LayoutEngine::Room::FitLastTree);
    }
    LayoutEngine scratch;
    const std::size_t grown = frame(scratch, 300);
    scratch.clear();
    EXPECT_EQ(scratch.node_room(), grown);
}

TEST(LayoutEngine, DisplayNoneSubtreesGetEmptyBounds) {
    LayoutEngine engine;
    LayoutId inner = engine.request_layout(sized(30, 30), {});
    LayoutStyle hidden = sized(40, 40);
    hidden.display = BoxDisplay::None;
    LayoutId gone = engine.request_layout(hidden, std::vector{inner});
    LayoutId after = engine.request_layout(sized(10, 10), {});
    LayoutId root = engine.request_layout(LayoutStyle{}, std::vector{gone, after});
    engine.compute_layout(root, space(100, 100), 16);
    EXPECT_EQ(engine.layout_bounds(gone), Bounds<Pixels>{});
    EXPECT_EQ(engine.layout_bounds(inner), Bounds<Pixels>{});
    EXPECT_EQ(engine.layout_bounds(after).origin, (Point<Pixels>{0, 0}));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// Text-like content: 50 px at its narrowest, 100 px on one line of 10 px; two lines when narrower.
Size<Pixels> text_measure(Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
    Pixels w = known.width                                            ? *known.width
               : avail.width.kind == AvailableSpace::Kind::MinContent ? 50.f
               : avail.width.kind == AvailableSpace::Kind::MaxContent
                   ? 100.f
                   : std::clamp(avail.width.value, 50.f, 100.f);
    return {w, w < 100 ? 20.f : 10.f};
}

TEST(LayoutEngine, IntrinsicSpaceSizesTheRootToItsContent) {
    struct Case {
        AvailableSpace width;
        Pixels root_width, child_width, height;
    };
    for (const Case& c : {Case{AvailableSpace::min_content(), 100, 50, 20},
                          Case{AvailableSpace::max_content(), 200, 100, 10},
                          Case{AvailableSpace::definite(150), 150, 75, 20}}) {
        LayoutEngine engine;
        LayoutId a = engine.request_measured_layout(LayoutStyle{}, text_measure);
        LayoutId b = engine.request_measured_layout(LayoutStyle{}, text_measure);
        LayoutId root = engine.request_layout(LayoutStyle{}, std::vector{a, b});
        engine.compute_layout(root, {c.width, AvailableSpace::max_content()}, 16);
        EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{c.root_width, c.height}));
        EXPECT_EQ(engine.layout_bounds(b),
                  (Bounds<Pixels>{{c.child_width, 0}, {c.child_width, c.height}}));
    }
}

TEST(LayoutEngine, BaselineCallbackAlignsMeasuredLeaves) {
    LayoutEngine engine;
    auto fixed = [](Pixels w, Pixels h) {
        return [w, h](Size<std::optional<Pixels>>, Size<AvailableSpace>) {
            return Size<Pixels>{w, h};
        };
    };
    // Baselines 8 px and 20 px below the content top: the first leaf moves down by 12.
    LayoutId small = engine.request_measured_layout(LayoutStyle{}, fixed(30, 10),
                                                    [](Size<Pixels>) { return 8.f; });
    LayoutId large = engine.request_measured_layout(LayoutStyle{}, fixed(30, 24),
                                                    [](Size<Pixels>) { return 20.f; });
    LayoutStyle row;
    row.align_items = AlignItems::Baseline;
    LayoutId root = engine.request_layout(row, std::vector{small, large});
    engine.compute_layout(root, space(200, 100), 16);
    EXPECT_EQ(engine.layout_bounds(small).origin, (Point<Pixels>{0, 12}));
    EXPECT_EQ(engine.layout_bounds(large).origin, (Point<Pixels>{30, 0}));
    EXPECT_EQ(engine.layout_bounds(root).size.height, 24);
}

// A card of laid-out text is costly to measure and its height follows its width alone: offered
// the same width under three different heights in one frame, it is measured once.
TEST(LayoutEngine, ALeafWhoseHeightFollowsItsWidthIsMeasuredOncePerWidth) {
    struct Case {
        MeasuredHeight kind;
        std::vector<AvailableSpace> heights_seen;
    };
    const Case cases[] = {
        {MeasuredHeight::FollowsWidth, {AvailableSpace::max_content()}},
        {MeasuredHeight::UsesAvailableHeight,
         {AvailableSpace::max_content(), AvailableSpace::definite(300),
          AvailableSpace::definite(150)}},
    };
    for (const Case& c : cases) {
        LayoutEngine engine;
        std::vector<AvailableSpace> heights_seen;
        MeasureFn measure = [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
            if (known.width)
                heights_seen.push_back(avail.height);
            return text_measure(known, avail);
        };
        LayoutId card = engine.request_measured_layout({}, measure, {}, c.kind);
        LayoutStyle column;
        column.flex_direction = FlexDirection::Column;
        column.align_items = AlignItems::FlexStart;
        column.size.width = length(px(200));
        LayoutId root = engine.request_layout(column, std::vector{card});

        engine.measure(root, {AvailableSpace::definite(200), AvailableSpace::max_content()}, 16);
        engine.compute_layout(root, space(200, 300), 16);
        engine.compute_layout(root, space(200, 150), 16);

        EXPECT_EQ(heights_seen, c.heights_seen);
        EXPECT_EQ(engine.layout_bounds(card), (Bounds<Pixels>{{0, 0}, {100, 10}}));
    }
}

// A leaf that fits itself into the height offered gets its container's content height, less
// its own padding, when that height is known.
TEST(LayoutEngine, ALeafThatUsesTheAvailableHeightIsOfferedIt) {
    LayoutEngine engine;
    MeasureFn half_of_offered = [](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
        Pixels h = avail.height.is_definite() ? avail.height.value / 2 : 10;
        return Size<Pixels>{known.width.value_or(40), h};
    };
    LayoutStyle padded;
    padded.padding = Edges<DefiniteLength>::all(px(5));
    LayoutId leaf = engine.request_measured_layout(padded, half_of_offered, {},
                                                   MeasuredHeight::UsesAvailableHeight);
    LayoutStyle root_style;
    root_style.padding = Edges<DefiniteLength>::all(px(10));
    root_style.align_items = AlignItems::FlexStart;
    LayoutId root = engine.request_layout(root_style, std::vector{leaf});
    engine.compute_layout(root, space(200, 300), 16);

    // Offered 300 - 2 * 10 - 2 * 5 = 270 px of content height: half of it, plus its padding.
    EXPECT_EQ(engine.layout_bounds(leaf), (Bounds<Pixels>{{10, 10}, {50, 145}}));
    EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{200, 165}));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST(LayoutEngine, ARatioThatIsNotPositiveIsIgnored) {
    for (float ratio : {0.f, -2.f, std::numeric_limits<float>::infinity()}) {
        LayoutEngine engine;
        LayoutStyle s;
        s.size.width = length(px(40));
        s.aspect_ratio = ratio;
        LayoutId root = engine.request_layout(s, {});
        engine.compute_layout(root, space(100, 100), 16);
        EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{40, 0})) << ratio;
    }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// A box whose insets leave it too little room: one the author aligned is kept where it can be
// seen (a scroll container only keeps it clear of the side that cannot be scrolled to); one left
// at the normal alignment overflows wherever its start inset puts it.
TEST(LayoutEngine, AlignedAbsoluteBoxStaysReachableBetweenTightInsets) {
    struct Case {
        const char* name;
        float container_height, top, bottom, height;
        std::optional<AlignItems> align;
        bool scroll;
        FlexWrap wrap;
        float expected_y;
    };
    const Case cases[] = {
        {"normal overflows past the end", 50, 60, 29, 45, std::nullopt, false, FlexWrap::NoWrap,
         60},
        {"stretch is pulled back", 50, 60, 29, 45, AlignItems::Stretch, false, FlexWrap::NoWrap,
         15},
        {"centre keeps clear of the start", 50, -10, 30, 45, AlignItems::Center, false,
         FlexWrap::NoWrap, -10},
        {"centre that fits stays centred", 50, 10, 10, 45, AlignItems::Center, false,
         FlexWrap::NoWrap, 2.5f},
        {"end that fits sits at the end inset", 50, 10, 10, 20, AlignItems::FlexEnd, false,
         FlexWrap::NoWrap, 20},
        {"scrolling end is reachable", 10, 3, 2, 14, AlignItems::FlexStart, true, FlexWrap::NoWrap,
         3},
        {"scrolling start is not", 10, 3, 2, 14, AlignItems::Center, true, FlexWrap::NoWrap, 0},
        {"wrap-reverse scrolls the other way", 10, 3, 2, 14, AlignItems::FlexStart, true,
         FlexWrap::WrapReverse, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutEngine engine;
        LayoutStyle abs = sized(10, c.height);
        abs.position = Position::Absolute;
        abs.inset.top = length(px(c.top));
        abs.inset.bottom = length(px(c.bottom));
        abs.align_self = c.align;
        LayoutId child = engine.request_layout(abs, {});
        LayoutStyle container = sized(40, c.container_height);
        container.flex_wrap = c.wrap;
        if (c.scroll)
            container.overflow = {Overflow::Hidden, Overflow::Hidden};
        LayoutId root = engine.request_layout(container, std::vector{child});
        engine.compute_layout(root, space(100, 100), 16);
        EXPECT_FLOAT_EQ(engine.layout_bounds(child).origin.y, c.expected_y);
    }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// Auto margins on both sides centre a box too large for its insets vertically, but horizontally
// let it start at the left inset.
TEST(LayoutEngine, AutoMarginsCentreAnOversizedAbsoluteBoxOnlyVertically) {
    LayoutEngine engine;
    LayoutStyle abs = sized(45, 45);
    abs.position = Position::Absolute;
    abs.inset = {length(px(5)), length(px(5)), length(px(5)), length(px(5))};
    abs.margin = {auto_length(), auto_length(), auto_length(), auto_length()};
    LayoutId child = engine.request_layout(abs, {});
    LayoutId root = engine.request_layout(sized(50, 50), std::vector{child});
    engine.compute_layout(root, space(100, 100), 16);
    EXPECT_EQ(engine.layout_bounds(child).origin, (Point<Pixels>{5, 2.5f}));
}

// Overlapping insets leave a stretched box no room, yet negative margins still make it larger.
TEST(LayoutEngine, NegativeMarginsGrowAStretchedAbsoluteBoxBetweenOverlappingInsets) {
    LayoutEngine engine;
    LayoutStyle abs;
    abs.position = Position::Absolute;
    abs.inset = {length(px(32)), length(px(37)), length(px(37)), length(px(32))};
    abs.margin = {length(px(-14)), length(px(0)), length(px(0)), length(px(-14))};
    LayoutId child = engine.request_layout(abs, {});
    LayoutId root = engine.request_layout(sized(50, 50), std::vector{child});
    engine.compute_layout(root, space(100, 100), 16);
    EXPECT_EQ(engine.layout_bounds(child), (Bounds<Pixels>{{18, 18}, {14, 14}}));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// In a column, an item's flex base size from its content is the content's height, not clamped by
// the item's own minimum: growing then shares the free space from that base. A (content 20 px,
// at least 100 px) and B (empty) share 300 px: 20 + 140 and 0 + 140.
TEST(LayoutEngine, AContentBaseIgnoresTheItemsOwnMinimumWhenItGrows) {
    LayoutEngine engine;
    LayoutId text = engine.request_layout(sized(10, 20), {});
    LayoutStyle a;
    a.min_size.height = length(px(100));
    a.flex_grow = 1;
    LayoutId first = engine.request_layout(a, std::vector{text});
    LayoutStyle b;
    b.flex_grow = 1;
    LayoutId second = engine.request_layout(b, {});
    LayoutStyle column = sized(100, 300);
    column.flex_direction = FlexDirection::Column;
    LayoutId root = engine.request_layout(column, std::vector{first, second});
    engine.compute_layout(root, space(100, 300), 16);
    EXPECT_EQ(engine.layout_bounds(first), (Bounds<Pixels>{{0, 0}, {100, 160}}));
    EXPECT_EQ(engine.layout_bounds(second), (Bounds<Pixels>{{0, 160}, {100, 140}}));
}

// A box whose width comes from its stretched height through a ratio still asks its content-sized
// row for the width of its content's minimum: the row wraps the 50 px content, not the 20 px the
// ratio gives.
TEST(LayoutEngine, ARatioBoxStretchedInAContentSizedRowAsksForItsContentsMinimum) {
    LayoutEngine engine;
    LayoutId content = engine.request_layout(sized(50, 5), {});
    LayoutStyle square;
    square.aspect_ratio = 1;
    LayoutId box = engine.request_layout(square, std::vector{content});
    LayoutStyle row;
    row.size.height = length(px(20));
    LayoutId root = engine.request_layout(row, std::vector{box});
    engine.compute_layout(root, {AvailableSpace::max_content(), AvailableSpace::max_content()}, 16);
    EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels>{50, 20}));
    EXPECT_EQ(engine.layout_bounds(box).size, (Size<Pixels>{50, 20}));
}

// A box's answers are kept for the frame by the sizing they were given. Whether its height is
// definite is part of that sizing: under a definite height a percentage child takes half of it,
// which puts the box's baseline (the empty child's bottom) at 20 px; under the same height left
// indefinite the child has no height and the baseline is at 0. Neither answer serves the other.
TEST(LayoutTree, AnAnswerForADefiniteHeightIsNotGivenForAnIndefiniteOne) {
    for (const bool definite_first : {true, false}) {
        SCOPED_TRACE(definite_first ? "definite first" : "indefinite first");
        layout_detail::LayoutTree tree;
        LayoutStyle half;
        half.size = {length(px(10)), length(percent(50))};
        half.flex_shrink = 0;
        tree.add_node(half);
        LayoutStyle column;
        column.flex_direction = FlexDirection::Column;
        tree.add_node(column, std::vector{LayoutId{0}});
        const std::uint32_t box = 1;

        auto size_box = [&](bool definite) {
            layout_detail::LayoutInput in;
            in.width = 10;
            in.height = 40;
            in.height_definite = definite;
            in.basis = {100.f, 100.f};
            return tree.layout(box, in).baseline;
        };
        const auto first = size_box(definite_first);
        const auto second = size_box(!definite_first);
        EXPECT_EQ(definite_first ? first : second, std::optional<Pixels>(20));
        EXPECT_EQ(definite_first ? second : first, std::optional<Pixels>(0));
    }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// Only a box that neither scrolls nor sets a minimum width of its own is kept as wide as its
// content's minimum when its ratio makes it narrower: the others take the 20 px the ratio gives.
TEST(LayoutEngine, ARatioBoxWithItsOwnMinimumOrScrollingTakesTheWidthItsRatioGives) {
    struct Case {
        const char* name;
        bool zero_min_width;
        Overflow overflow;
        Pixels width;
    };
    const Case cases[] = {
        {"automatic minimum", false, Overflow::Visible, 50},
        {"zero minimum", true, Overflow::Visible, 20},
        {"scrolls", false, Overflow::Hidden, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutEngine engine;
        LayoutId content = engine.request_layout(sized(50, 5), {});
        LayoutStyle square;
        square.aspect_ratio = 1;
        square.overflow = {c.overflow, c.overflow};
        if (c.zero_min_width)
            square.min_size.width = length(px(0));
        LayoutId box = engine.request_layout(square, std::vector{content});
        LayoutStyle row;
        row.size.height = length(px(20));
        LayoutId root = engine.request_layout(row, std::vector{box});
        engine.compute_layout(root, {AvailableSpace::max_content(), AvailableSpace::max_content()},
                              16);
        EXPECT_EQ(engine.layout_bounds(root).size.width, c.width);
    }
}

// A 50 px wide box of ratio 1 holding 100 px of content: its ratio's height is only a floor the
// content may pass, unless the box scrolls or has a minimum height of its own; then it is 50 px
// tall and the content overflows.
TEST(LayoutEngine, ARatioHeightIsAFloorOnlyForAVisibleBoxWithoutItsOwnMinimum) {
    struct Case {
        const char* name;
        bool min_height;
        Overflow overflow;
        Pixels height;
    };
    const Case cases[] = {
        {"visible", false, Overflow::Visible, 100},
        {"own minimum", true, Overflow::Visible, 50},
        {"scrolls", false, Overflow::Scroll, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutEngine engine;
        LayoutId content = engine.request_layout(sized(10, 100), {});
        LayoutStyle square;
        square.size.width = length(px(50));
        square.aspect_ratio = 1;
        square.flex_direction = FlexDirection::Column;
        square.overflow = {c.overflow, c.overflow};
        if (c.min_height)
            square.min_size.height = length(px(10));
        LayoutId box = engine.request_layout(square, std::vector{content});
        // Laid out as an item of a column and as a root of its own.
        LayoutStyle column;
        column.flex_direction = FlexDirection::Column;
        column.align_items = AlignItems::FlexStart;
        LayoutId root = engine.request_layout(column, std::vector{box});
        engine.compute_layout(root, space(300, 300), 16);
        EXPECT_EQ(engine.layout_bounds(box).size, (Size<Pixels>{50, c.height}));
        engine.compute_layout(box, space(300, 300), 16);
        EXPECT_EQ(engine.layout_bounds(box).size, (Size<Pixels>{50, c.height}));
    }
}

// Text set in rems is measured again when the rem size changes within a frame: no answer from
// the old size is given for the new one.
TEST(LayoutEngine, AMeasuredLeafIsMeasuredAgainAfterTheRemSizeChanges) {
    LayoutEngine engine;
    Pixels rem = 16;
    // Lines one rem tall; 100 px of text that wraps to two lines below its full width.
    MeasureFn measure = [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
        Size<Pixels> at_16 = text_measure(known, avail);
        return Size<Pixels>{at_16.width, at_16.height * rem / 10};
    };
    LayoutId leaf = engine.request_measured_layout({}, measure);
    LayoutStyle row;
    row.size.width = length(px(80));
    row.align_items = AlignItems::FlexStart;
    LayoutId root = engine.request_layout(row, std::vector{leaf});
    for (Pixels size : {16.f, 20.f, 10.f}) {
        rem = size;
        // Two window heights: the second layout asks the leaf again for the same width.
        for (Pixels window : {300.f, 200.f}) {
            engine.compute_layout(root, space(300, window), size);
            EXPECT_EQ(engine.layout_bounds(leaf).size, (Size<Pixels>{80, 2 * size}))
                << size << " px rem, " << window << " px window";
        }
    }
}

// A window shrunk to no height at all gives a leaf that fits itself into the offered height no
// room, even when the same frame offered it room before.
TEST(LayoutEngine, ALeafThatUsesTheAvailableHeightFollowsItDownToNothing) {
    LayoutEngine engine;
    MeasureFn half_of_offered = [](Size<std::optional<Pixels>> known, Size<AvailableSpace> avail) {
        Pixels h = avail.height.is_definite() ? avail.height.value / 2 : 10;
        return Size<Pixels>{known.width.value_or(40), h};
    };
    LayoutId leaf = engine.request_measured_layout({}, half_of_offered, {},
                                                   MeasuredHeight::UsesAvailableHeight);
    LayoutStyle column;
    column.flex_direction = FlexDirection::Column;
    column.align_items = AlignItems::FlexStart;
    LayoutId root = engine.request_layout(column, std::vector{leaf});
    for (Pixels height : {300.f, 0.f, 100.f}) {
        engine.compute_layout(root, space(200, height), 16);
        EXPECT_EQ(engine.layout_bounds(leaf).size, (Size<Pixels>{40, height / 2})) << height;
    }
}

}  // namespace
}  // namespace gui
