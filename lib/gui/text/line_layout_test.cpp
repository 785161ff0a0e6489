#include "gui/text/line_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace gui {
namespace {

// "aé😀b": glyphs at bytes 0, 1, 3 and 7, ten pixels apart; the emoji is twenty wide.
LineLayout sample() {
    LineLayout line;
    line.width = 50;
    line.len = 8;
    LineLayoutBuilder builder;
    builder.add_glyph(0, {1, 0, 0});
    builder.add_glyph(0, {2, 10, 1});
    builder.add_glyph(1, {3, 20, 3});
    builder.add_glyph(0, {4, 40, 7});
    builder.finish(line);
    return line;
}

// A shaper writes glyphs and clusters in place: glyphs join the run of their face, and cluster
// room it did not use is given back.
TEST(LineLayout, GlyphsWrittenInPlaceJoinTheRunOfTheirFace) {
    LineLayoutBuilder builder;
    builder.add_glyph(0, {1, 0, 0});
    auto more = builder.add_glyphs(0, 2);
    more[0] = {2, 10, 1};
    more[1] = {3, 20, 2};
    builder.add_glyphs(1, 1)[0] = {4, 30, 3};
    auto clusters = builder.add_clusters(4);
    clusters[0] = {0, 2, 0, 20, false};
    clusters[1] = {2, 4, 20, 20, false};
    builder.truncate_clusters(2);
    LineLayout line;
    line.width = 40;
    line.len = 4;
    builder.finish(line);
    ASSERT_EQ(line.runs().size(), 2u);
    EXPECT_EQ(line.runs()[0].glyphs.size(), 3u);
    EXPECT_EQ(line.runs()[0].glyphs[2], (ShapedGlyph{3, 20, 2}));
    EXPECT_EQ(line.runs()[1].glyphs[0].id, 4u);
    ASSERT_EQ(line.clusters().size(), 2u);
    EXPECT_EQ(line.x_for_index(2), 20);
}

TEST(LineLayout, XForIndex) {
    auto line = sample();
    struct Case {
        size_t index;
        float x;
    } cases[] = {{0, 0},  {1, 10}, {2, 20} /* inside "é": the next glyph */, {3, 20}, {7, 40},
                 {8, 50}, {99, 50}};
    for (auto c : cases)
        EXPECT_EQ(line.x_for_index(c.index), c.x) << c.index;
}

// The nearest boundary wins; exactly half-way goes left; past the end is the end.
TEST(LineLayout, ClosestIndexForX) {
    auto line = sample();
    struct Case {
        float x;
        size_t index;
    } cases[] = {{-5, 0}, {4, 0}, {5, 0}, {6, 1}, {29, 3}, {31, 7}, {44, 7}, {46, 8}, {500, 8}};
    for (auto c : cases)
        EXPECT_EQ(line.closest_index_for_x(c.x), c.index) << c.x;
}

TEST(LineLayout, IndexForX) {
    auto line = sample();
    EXPECT_EQ(line.index_for_x(0), 0u);
    EXPECT_EQ(line.index_for_x(25), 3u);
    EXPECT_EQ(line.index_for_x(49.5f), 7u);
    // A boundary belongs to the cluster that starts there.
    EXPECT_EQ(line.index_for_x(10), 1u);
    EXPECT_EQ(line.index_for_x(40), 7u);
    EXPECT_EQ(line.index_for_x(50), std::nullopt);
    EXPECT_EQ(line.index_for_x(-1), std::nullopt);
}

// Clusters a shaper leaves implied start at each glyph, all as wide, and end where the next
// glyph's text starts; they are written out only when asked for, once for every reader.
TEST(LineLayout, ImpliedClustersFollowTheGlyphs) {
    LineLayout line;
    line.width = 40;
    line.len = 6;
    auto room = line.make_one_run(0, 4, 0);
    room.glyphs[0] = {1, 0, 0};
    room.glyphs[1] = {2, 10, 1};
    room.glyphs[2] = {3, 20, 3};  // a two-byte character
    room.glyphs[3] = {4, 30, 4};
    line.imply_clusters(10);
    const std::vector<ShapedCluster> expected = {
        {0, 1, 0, 10, false}, {1, 3, 10, 10, false}, {3, 4, 20, 10, false}, {4, 6, 30, 10, false}};
    EXPECT_EQ(line.clusters_in_order(), expected);
    EXPECT_EQ(std::vector(line.clusters().begin(), line.clusters().end()), expected);
    EXPECT_EQ(line.clusters().data(), line.clusters().data());
    struct Case {
        size_t index;
        float x;
    } cases[] = {{0, 0},  {1, 10}, {2, 20} /* inside the two-byte character */,
                 {3, 20}, {5, 40}, {6, 40}};
    for (auto c : cases)
        EXPECT_EQ(line.x_for_index(c.index), c.x) << c.index;
    EXPECT_EQ(line.index_for_x(25), 3u);
    EXPECT_EQ(line.closest_index_for_x(36), 6u);

    LineLayout copy = line;
    EXPECT_EQ(copy.clusters_in_order(), expected);
    LineLayout moved = std::move(copy);
    EXPECT_EQ(std::vector(moved.clusters().begin(), moved.clusters().end()), expected);
}

// Glyphs that share an x, as a mark without advance and the glyph after it do, stay in text
// order, and so do the clusters made from them.
TEST(LineLayout, GlyphsAtOneXStayInTextOrder) {
    // "e", U+0301 (two bytes), "x": the mark has no advance of its own.
    LineLayoutBuilder builder;
    builder.add_glyph(0, {1, 0, 0});
    builder.add_glyph(0, {2, 10, 1});
    builder.add_glyph(0, {3, 10, 3});
    LineLayout line;
    line.width = 20;
    line.len = 4;
    builder.finish(line);
    std::vector<uint32_t> order;
    for (const ShapedGlyph& g : line.glyphs_in_order())
        order.push_back(g.index);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 3}));
    const std::vector<ShapedCluster> expected = {
        {0, 1, 0, 10, false}, {1, 3, 10, 0, false}, {3, 4, 10, 10, false}};
    EXPECT_EQ(line.clusters_in_order(), expected);

    // The mark drawn from a fallback face comes last in the glyph list, yet sorts before "x".
    LineLayoutBuilder fallback;
    fallback.add_glyph(0, {1, 0, 0});
    fallback.add_glyph(0, {3, 10, 3});
    fallback.add_glyph(1, {2, 10, 1});
    fallback.finish(line);
    EXPECT_EQ(line.clusters_in_order(), expected);
}

TEST(LineLayout, EmptyLine) {
    LineLayout line;
    EXPECT_EQ(line.x_for_index(0), 0);
    EXPECT_EQ(line.closest_index_for_x(10), 0u);
    EXPECT_EQ(line.index_for_x(0), std::nullopt);
}

// A line moved over one that held other glyphs has the moved line's metrics and clusters, implied
// ones included; one given an empty shaping keeps nothing of the glyphs and clusters it held.
TEST(LineLayout, ALineGivenAnotherHoldsNothingOfWhatItHad) {
    LineLayout implied;
    implied.font_size = 14;
    implied.width = 20;
    implied.ascent = 11;
    implied.descent = 3;
    implied.len = 2;
    auto room = implied.make_one_run(0, 2, 0);
    room.glyphs[0] = {1, 0, 0};
    room.glyphs[1] = {2, 10, 1};
    implied.imply_clusters(10);
    LineLayout line = sample();
    line = std::move(implied);
    EXPECT_EQ(line.font_size, 14);
    EXPECT_EQ(line.width, 20);
    EXPECT_EQ(line.ascent, 11);
    EXPECT_EQ(line.descent, 3);
    EXPECT_EQ(line.len, 2u);
    const std::vector<ShapedCluster> expected = {{0, 1, 0, 10, false}, {1, 2, 10, 10, false}};
    EXPECT_EQ(std::vector(line.clusters().begin(), line.clusters().end()), expected);

    LineLayoutBuilder shaped;
    shaped.add_glyph(0, {1, 0, 0});
    shaped.add_clusters(1)[0] = {0, 1, 0, 10, false};
    LineLayout reused;
    shaped.finish(reused);
    ASSERT_EQ(reused.clusters().size(), 1u);
    LineLayoutBuilder().finish(reused);
    EXPECT_TRUE(reused.runs().empty());
    EXPECT_TRUE(reused.clusters().empty());
}

}  // namespace
}  // namespace gui
